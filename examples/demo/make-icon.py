#!/usr/bin/env python3
"""Draws the demo application's own icon into examples/demo/demo.ico: the
project's icon design in the demo's green and yellow, so the two are told
apart in a file manager. Run: python3 examples/demo/make-icon.py
"""
import importlib.util
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location("icon", os.path.join(here, "..", "..", "scripts", "make-default-icon.py"))
icon = importlib.util.module_from_spec(spec)
spec.loader.exec_module(icon)
icon.TOP = (0x3C, 0xA5, 0x5C)
icon.BOTTOM = (0x1E, 0x5E, 0x34)
icon.TAIL = (0xF2, 0xC1, 0x4E)
sys.argv = [sys.argv[0], os.path.join(here, "demo.ico")]
icon.main()
