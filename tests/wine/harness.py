"""What the Wine tests share: paths, building launchers with the packer, and
running them under Wine through driver.exe with an exact command line.

CTest sets QUARLO_PACK (the packer), QUARLO_WIN_BUILD (the cross build tree),
WINEPREFIX and QUARLO_WINE_SCRATCH (where tests make their files).
"""

import json
import os
import random
import re
import shutil
import string
import struct
import subprocess
import sys
import tempfile
import time

PACK = os.environ.get("QUARLO_PACK", "")
WIN_BUILD = os.environ.get("QUARLO_WIN_BUILD", "")
WINEPREFIX = os.environ.get("WINEPREFIX", "")
WINE = os.environ.get("QUARLO_WINE", "/usr/lib/wine/wine64")
WINESERVER = os.environ.get("QUARLO_WINESERVER", "/usr/lib/wine/wineserver")
SCRATCH = os.environ.get("QUARLO_WINE_SCRATCH") or os.path.join(tempfile.gettempdir(), "quarlo-wine-tests")

PROGRAMS = os.path.join(WIN_BUILD, "tests", "wine", "windows")
DRIVER = os.path.join(PROGRAMS, "driver.exe")
PROBE = os.path.join(PROGRAMS, "probe.exe")

HEADER_ERROR = b"Error, couldn't find attached data header.\r\n"

# The standard handles of a launcher that the shell starts (a double-click): none.
NO_HANDLES = {"stdin": "none", "stdout": "none", "stderr": "none"}

# The driver's own exit codes; the launcher's is in its report.
DRIVER_TIMEOUT = 99
DRIVER_ERROR = 98
# The driver's line when Wine could not create the process it was to start.
DRIVER_CREATE_FAILURE = b"driver-error=CreateProcessW failed (system error 1359)"


def check_setup():
    """Raises with the missing piece named, so a broken setup is not mistaken for a launcher fault."""
    for what, path in (("packer (QUARLO_PACK)", PACK), ("driver.exe", DRIVER), ("probe.exe", PROBE),
                       ("Wine", WINE), ("Wine prefix (WINEPREFIX)", os.path.join(WINEPREFIX, "system.reg"))):
        if not path or not os.path.exists(path):
            raise RuntimeError("missing %s: %r" % (what, path))


def scratch(name):
    """A new directory of its own for one test."""
    os.makedirs(SCRATCH, exist_ok=True)
    return tempfile.mkdtemp(prefix=re.sub(r"[^A-Za-z0-9_.-]", "_", name) + "-", dir=SCRATCH)


# --- Paths -----------------------------------------------------------------

def wine_path(path):
    """The Windows name of a Linux path, through Wine's Z: drive."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def linux_path(path):
    """The Linux name of a Windows path of the prefix (Z:\\ or any drive in dosdevices)."""
    if len(path) < 2 or path[1] != ":":
        raise ValueError("not an absolute Windows path: %r" % path)
    drive = os.path.realpath(os.path.join(WINEPREFIX, "dosdevices", path[0].lower() + ":"))
    rest = path[2:].replace("\\", "/").lstrip("/")
    return os.path.join(drive, rest) if rest else drive


def wait_for_path(path, still=lambda: True, seconds=90):
    """Waits until path exists, for at most `seconds` and only while still()
    holds (a thread that will make it runs, say); True when it exists."""
    deadline = time.monotonic() + seconds
    while not os.path.exists(path) and time.monotonic() < deadline and still():
        time.sleep(0.05)
    return os.path.exists(path)


# --- Command lines ---------------------------------------------------------

def quote_argument(argument, needs_quotes=r'[ \t"]'):
    """Quotes one argument so that the C runtime and CommandLineToArgvW read it back unchanged.

    An argument holding none of the characters of needs_quotes stays as it is;
    the empty argument becomes ""."""
    if argument and not re.search(needs_quotes, argument):
        return argument
    out = '"'
    backslashes = 0
    for character in argument:
        if character == "\\":
            backslashes += 1
            continue
        if character == '"':
            out += "\\" * (2 * backslashes + 1) + '"'
        else:
            out += "\\" * backslashes + character
        backslashes = 0
    return out + "\\" * (2 * backslashes) + '"'


def command_line(program, *arguments):
    return " ".join([quote_argument(program)] + [quote_argument(a) for a in arguments])


# --- Building launchers ----------------------------------------------------

def make_app(directory, main="app.exe", files=None):
    """An application folder in directory/app with probe.exe as its main program (at REL path main)."""
    app = os.path.join(directory, "app")
    target = os.path.join(app, *main.split("\\"))
    os.makedirs(os.path.dirname(target), exist_ok=True)
    shutil.copyfile(PROBE, target)
    for name, content in (files or {}).items():
        path = os.path.join(app, *name.split("\\"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content)
    return app


def add_items(app, folders, files_per_folder=100):
    """Small text files in `folders` folders of app/data: 80 folders of 100 make
    a first start of seconds under Wine, long enough for the unpack window."""
    for folder in range(folders):
        path = os.path.join(app, "data", "part%03d" % folder)
        os.makedirs(path)
        for index in range(files_per_folder):
            with open(os.path.join(path, "item%03d.txt" % index), "wb") as f:
                f.write(b"item %d of part %d\n" % (index, folder) * 40)


def pack(out, app=None, main="app.exe", attached_data=None, spec=None, console=False, options=()):
    """Builds a launcher with the packer; returns the packer's completed process.

    With attached_data (bytes) the block is given as is instead of an app folder.
    Without spec the target directory is <out's folder>/target, private to the test."""
    arguments = [PACK]
    if attached_data is not None:
        block = out + ".attached"
        with open(block, "wb") as f:
            f.write(attached_data)
        arguments += ["--attached-data", block]
    else:
        arguments += [app, "--main", main]
    arguments += ["-o", out, "--spec", spec if spec is not None else wine_path(os.path.join(os.path.dirname(out), "target"))]
    # The probe is a console program: without --gui the launcher would follow it.
    arguments.append("--console" if console else "--gui")
    arguments += list(options)
    done = subprocess.run(arguments, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if done.returncode != 0:
        raise RuntimeError("packer failed (%d): %s" % (done.returncode, done.stderr.decode(errors="replace")))
    return done


def overwrite_once(path, old, new, what):
    """Writes `new` over the one occurrence of `old` (bytes of the same length)
    in the file, as an edit after the build would."""
    with open(path, "rb") as f:
        image = f.read()
    at = image.find(old)
    if at < 0 or image.find(old, at + 1) >= 0:
        raise RuntimeError("the placeholder %s is not in the launcher exactly once" % what)
    with open(path, "wb") as f:
        f.write(image[:at] + new + image[at + len(old):])


# Where the constants record holds the length of the file stream.
RECORD_TAG, STREAM_LENGTH_IN_RECORD = b"Quarlo constants", 12384


def pack_hand_made(out, block, **options):
    """A launcher around `block` byte for byte, even one whose entry names the
    packer refuses (a "..", a drive): packed around a placeholder of the same
    length, which reaches no names, and then overwritten with the block; its
    constants then give the block's stream length, as the packer writes them."""
    placeholder = b"\0" + os.urandom(len(block) - 1)
    pack(out, attached_data=placeholder, **options)
    overwrite_once(out, placeholder, block, "block")
    listed = subprocess.run([PACK, "--list", out, "--json"], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    length = json.loads(listed.stdout)["frame"]["stream_bytes"]
    with open(out, "r+b") as f:
        at = f.read().find(RECORD_TAG)
        f.seek(at + STREAM_LENGTH_IN_RECORD)
        f.write(struct.pack("<Q", length))


def pack_with_spec(out, app, spec, **options):
    """A launcher whose target spec is `spec` even when the packer refuses it
    (an unknown token, a relative path): packed with a valid spec of the same
    length (at least 8), whose UTF-16 text is then overwritten with `spec` and
    NULs."""
    length = max(len(spec), 8)
    letters = "".join(random.choice(string.ascii_lowercase) for _ in range(length))
    # Folders of 40 letters at most, and no separator at the end.
    placeholder = "C:\\" + "".join(c if i % 41 != 40 else "\\" for i, c in enumerate(letters[3:length - 1])) + "z"
    pack(out, app, spec=placeholder, **options)
    encoded = (placeholder + "\0").encode("utf-16-le")
    overwrite_once(out, encoded, spec.encode("utf-16-le", "surrogatepass").ljust(len(encoded), b"\0"), "spec")


# --- Running under Wine ----------------------------------------------------

def wine_environment(extra=None):
    environment = dict(os.environ)
    # Wine passes the Unix environment on: the harness's own QUARLO_ settings
    # must not reach the launcher, and no display is used.
    for name in list(environment):
        if name in ("DISPLAY", "WAYLAND_DISPLAY") or name.upper().startswith("QUARLO_"):
            del environment[name]
    environment.update({"WINEPREFIX": WINEPREFIX, "WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml="})
    environment.update(extra or {})
    return environment


def keep_server():
    """Makes sure a Wine server runs for a while, detached from the test's files.

    A server that Wine starts on demand inherits the first program's output
    pipes and, lingering, would hold them open; one started here does not, and
    staying up between runs it spares every run the server's start-up."""
    subprocess.run([WINESERVER, "-p120"], env=wine_environment(), stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)


def unescape(value):
    """The UTF-16 text of a report value (printable ASCII, "\\\\", "\\uXXXX")."""
    units = []
    position = 0
    while position < len(value):
        if value.startswith("\\\\", position):
            units.append(0x5C)
            position += 2
        elif value.startswith("\\u", position):
            units.append(int(value[position + 2:position + 6], 16))
            position += 6
        else:
            units.append(ord(value[position]))
            position += 1
    return struct.pack("<%dH" % len(units), *units).decode("utf-16-le", "surrogatepass")


class ProbeReport:
    """What probe.exe saw: attributes named after its report keys."""

    def __init__(self, text):
        self.lines = {}
        for line in text.splitlines():
            key, _, value = line.partition("=")
            self.lines[key] = value
        if self.lines.get("end") != "1":
            raise ValueError("incomplete probe report:\n" + text)
        self.pid = int(self.lines["pid"])
        self.parent_pid = int(self.lines["parent-pid"])
        self.command_line = unescape(self.lines["command-line"])
        self.crt_argv = self._vector("crt")
        self.shell_argv = self._vector("shell")
        self.env = {unescape(k[4:]): unescape(v) for k, v in self.lines.items() if k.startswith("env.")}
        absent = self.lines["env-absent"]
        self.env_absent = set(absent.split(",")) if absent else set()
        self.cwd = unescape(self.lines["cwd"])
        self.module = unescape(self.lines["module"])
        self.handles = {name: (int(self.lines[name + "-handle"], 16), self.lines[name + "-type"])
                        for name in ("stdin", "stdout", "stderr")}
        # PROBE_CRC: the CRC-32 of each named file as the probe saw it, None when missing.
        self.crcs = {unescape(k[4:]): (None if v == "missing" else int(v, 16))
                     for k, v in self.lines.items() if k.startswith("crc.")}

    def _vector(self, prefix):
        count = int(self.lines.get(prefix + "-argc", "0"))
        return [unescape(self.lines["%s-argv.%d" % (prefix, i)]) for i in range(count)]


class Result:
    def __init__(self):
        self.exit_code = None   # full 32-bit exit code, None on timeout
        self.timed_out = False
        self.pid = None
        self.stdout = None      # bytes, when the stream was "pipe"
        self.stderr = None
        self.ctrl_c_sent = None
        self.ctrl_c_to_exit_ms = None
        self.report = None      # ProbeReport, when the probe wrote one
        self.window = None      # with find_window: {"title", "class", "text", "found-ms"}, or {} when none
        self.driver_output = b""


def _stream_option(value, stream):
    """Driver option value for a standard handle: "none", "inherit", "pipe", "stdout", bytes (stdin), or ("file", LINUX_PATH)."""
    if isinstance(value, tuple) and value[0] == "file":
        return "file:" + wine_path(value[1])
    if isinstance(value, (bytes, bytearray)):
        if stream != "stdin":
            raise ValueError("bytes only for stdin")
        return "hex:" + bytes(value).hex()
    return value


def _drive(options, line, work, timeout, display=None):
    """Runs driver.exe with options and the command line (given in a file); its output in done.stdout.

    With display (":N") the programs see that X display; otherwise none."""
    line_file = os.path.join(work, "command-line.bin")
    with open(line_file, "wb") as f:
        f.write(line.encode("utf-16-le", "surrogatepass"))
    options = options + ["--cmdline-file", wine_path(line_file)]
    keep_server()
    # Wine now and then fails to create the driver's own child (error 1359),
    # or on a loaded machine ends the driver before it said anything: nothing
    # of the test ran then, so the run is repeated, at most twice.
    for attempt in range(3):
        # The driver's output goes to files: the process's end, not the end of a
        # pipe that something else may hold, is what the harness waits for.
        with open(os.path.join(work, "driver.out"), "w+b") as out, open(os.path.join(work, "driver.err"), "w+b") as err:
            extra = {"DISPLAY": display} if display else None
            done = subprocess.run([WINE, DRIVER] + options, env=wine_environment(extra), stdin=subprocess.DEVNULL,
                                  stdout=out, stderr=err, timeout=timeout + 60)
            out.seek(0)
            err.seek(0)
            done.stdout = out.read()
            done.stderr = err.read()
        create_failed = done.returncode == DRIVER_ERROR and DRIVER_CREATE_FAILURE in done.stdout
        never_ran = done.returncode not in (0, DRIVER_TIMEOUT, DRIVER_ERROR) and not done.stdout
        if attempt == 2 or not (create_failed or never_ran):
            return done
        print("harness: Wine did not run the driver or its child (exit code %d); the run is repeated"
              % done.returncode, file=sys.stderr, flush=True)


def _driver_failure(done):
    return RuntimeError("driver.exe ended with %d:\n%s\n%s" % (done.returncode, done.stdout.decode(errors="replace"),
                                                            done.stderr.decode(errors="replace")))


def _env_options(variables):
    options = []
    for name, value in variables.items():
        options += ["--env-hex", ("%s=%s" % (name, value)).encode("utf-16-le", "surrogatepass").hex()]
    return options


class CopyResult:
    def __init__(self):
        self.pid = None
        self.exit_code = None   # None on timeout
        self.stdout = b""
        self.stderr = b""
        self.report = None


def run_copies(exe, copies, env=None, kill_after=None, timeout=120):
    """Starts `copies` launchers of exe at the same moment; returns (list of CopyResult, kill sent).

    With kill_after (seconds) the first copy is terminated then, if it still runs."""
    check_setup()
    work = scratch("copies")
    options = ["--timeout", str(int(timeout * 1000)), "--copies", str(copies), "--copies-dir", wine_path(work)]
    options += _env_options(env or {})
    if kill_after is not None:
        options += ["--kill-after", str(int(kill_after * 1000))]
    done = _drive(options, command_line(wine_path(exe)), work, timeout)
    if done.returncode not in (0, DRIVER_TIMEOUT):
        raise _driver_failure(done)
    results = [CopyResult() for _ in range(copies)]
    kill_sent = None
    for raw in done.stdout.decode("ascii", "replace").splitlines():
        key, _, value = raw.partition("=")
        if key == "kill.sent":
            kill_sent = value == "1"
        elif key.startswith("copy."):
            _, index, field = key.split(".")
            if field == "pid":
                results[int(index)].pid = int(value)
            elif field == "exit":
                results[int(index)].exit_code = int(value, 16)
    for index, result in enumerate(results):
        for stream in ("out", "err"):
            with open(os.path.join(work, "copy-%d.%s" % (index, stream)), "rb") as f:
                setattr(result, "std" + stream, f.read())
    # A report names its probe's pid, not the copy: children are matched by parent.
    reports = {}
    for name in os.listdir(work):
        if name.endswith(".report"):
            with open(os.path.join(work, name), "rb") as f:
                report = ProbeReport(f.read().decode("ascii"))
            reports[report.parent_pid] = report
    for result in results:
        result.report = reports.get(result.pid)
    shutil.rmtree(work, ignore_errors=True)
    return results, kill_sent


# Now and then Wine fails to create a process for no reason of the caller's,
# and the launcher then reports its child's start as failed with this code
# (ERROR_INTERNAL_ERROR), which no test provokes. Such a run is repeated, at
# most twice, and said on standard error.
WINE_CREATE_FAILURE = b"Error, couldn't launch child ([Error 1359] Internal error.)"


def run(*arguments, **options):
    """Starts exe (a Linux path) through driver.exe and returns a Result; see
    run_once. A run that Wine failed to start the child of is repeated."""
    for attempt in range(3):
        result = run_once(*arguments, **options)
        if attempt == 2 or result.exit_code != 2 or WINE_CREATE_FAILURE not in (result.stderr or b""):
            return result
        print("harness: Wine could not create the child process (error 1359); the run is repeated",
              file=sys.stderr, flush=True)


def run_once(exe, line=None, arguments=(), env=None, unset=(), clear_env=False, stdin="none", stdout="pipe",
             stderr="pipe", cwd=None, timeout=60, ctrl_c_after=None, event=None, deliver=False, flags=(),
             application=None, report=True, event_when_ready=False, display=None, find_window=None,
             hold_window=None, close_window=False):
    """Starts exe (a Linux path) through driver.exe and returns a Result.

    line is the exact command line (default: exe's Windows path and the quoted arguments).
    ctrl_c_after sends a console event after that many seconds: event names it
    ("ctrl-c", the default, "ctrl-break" or "close"); with deliver, process by
    process, parents first, as the system delivers it (driver.exe --deliver).
    With event_when_ready ctrl_c_after counts from the moment the probe has
    written its report, so that a slow start cannot let the event miss the child.
    env adds or replaces variables (values str), unset removes names. With report the
    probe writes its report to a private file, parsed into Result.report when present.
    display names an X display (":N") for the run; find_window (seconds) looks
    for a window of the launcher, hold_window (a Linux path) keeps it until that
    file exists, close_window closes it: Result.window."""
    check_setup()
    if line is None:
        line = command_line(wine_path(exe), *arguments)
    options = ["--timeout", str(int(timeout * 1000))]
    work = scratch("run")
    report_file = os.path.join(work, "probe-report.txt")
    variables = dict(env or {})
    if report:
        variables.setdefault("PROBE_REPORT", wine_path(report_file))
    options += _env_options(variables)
    for name in unset:
        options += ["--unset", name]
    if clear_env:
        options.append("--clear-env")
    for stream, value in (("stdin", stdin), ("stdout", stdout), ("stderr", stderr)):
        options += ["--" + stream, _stream_option(value, stream)]
    if cwd is not None:
        options += ["--cwd", cwd if re.match(r"^[A-Za-z]:", cwd) else wine_path(cwd)]
    if ctrl_c_after is not None:
        options += ["--ctrl-c-after", str(int(ctrl_c_after * 1000))]
    if event_when_ready:
        options += ["--event-when", wine_path(report_file)]
    if event is not None:
        options += ["--event", event]
    if deliver:
        options.append("--deliver")
    for flag in flags:
        options += ["--flag", flag]
    if application is not None:
        options += ["--exe", application]
    if find_window is not None:
        options += ["--find-window", str(int(find_window * 1000))]
    if hold_window is not None:
        options += ["--hold-window", wine_path(hold_window)]
    if close_window:
        options.append("--close-window")
    done = _drive(options, line, work, timeout, display)
    result = Result()
    result.driver_output = done.stdout
    for raw in done.stdout.decode("ascii", "replace").splitlines():
        key, _, value = raw.partition("=")
        if key == "pid":
            result.pid = int(value)
        elif key == "stdout-hex":
            result.stdout = bytes.fromhex(value)
        elif key == "stderr-hex":
            result.stderr = bytes.fromhex(value)
        elif key == "ctrl-c-sent":
            result.ctrl_c_sent = value == "1"
        elif key == "ctrl-c-to-exit-ms":
            result.ctrl_c_to_exit_ms = int(value)
        elif key == "timeout":
            result.timed_out = True
        elif key == "exit":
            result.exit_code = int(value, 16)
        elif key == "window-found":
            result.window = {} if value == "0" else {"found": True}
        elif key.startswith("window-"):
            field = key[len("window-"):]
            result.window[field] = int(value) if field == "found-ms" else unescape(value)
        elif key == "driver-error":
            raise RuntimeError("driver.exe: " + value)
    if done.returncode not in (0, DRIVER_TIMEOUT) or (result.exit_code is None and not result.timed_out):
        raise _driver_failure(done)
    if report and os.path.exists(report_file):
        with open(report_file, "rb") as f:
            result.report = ProbeReport(f.read().decode("ascii"))
    shutil.rmtree(work, ignore_errors=True)
    return result
