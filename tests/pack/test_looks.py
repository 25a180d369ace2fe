"""The launcher takes its looks from the main program: the icon and version
texts of real programs that no one here wrote (Wine's own, 7-Zip's), read back
by an independent PE reader (Debian's python3-pefile); and crafted programs
for the order of icon groups, the choice of string table, folder names and
damaged resources."""
import os
import re
import struct
import unittest

import pefile

from packtest import (MACHINE_X86, TempDir, bitmap_image, icon_group, make_tree, pe_image, run, text,
                      version_resource)

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_ICON = os.path.join(HERE, "..", "..", "resources", "default.ico")
WINE_PROGRAMS = os.environ.get("QUARLO_WINE_PROGRAMS", "")
SEVEN_ZIP = os.environ.get("QUARLO_7ZIP_DIR", "")
RT_ICON, RT_GROUP_ICON = 3, 14
TEXTS = ("CompanyName", "ProductName", "FileDescription", "LegalCopyright")


def wine_program(name):
    path = os.path.join(WINE_PROGRAMS, name)
    if not os.path.isfile(path):
        raise AssertionError("missing Wine's %s (QUARLO_WINE_PROGRAMS=%r)" % (name, WINE_PROGRAMS))
    return path


def seven_zip(build):
    path = os.path.join(SEVEN_ZIP, "win", build, "7za.exe")
    if not os.path.isfile(path):
        raise AssertionError("missing 7za.exe (QUARLO_7ZIP_DIR=%r; scripts/fetch-test-programs.sh)" % SEVEN_ZIP)
    return path


def first_icon_group(pe):
    """[(the group entry's first 8 bytes, image bytes)] of the first icon group
    in the directory's order, or [] when there is none."""
    kinds = {kind.id: kind for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries}
    if RT_GROUP_ICON not in kinds:
        return []

    def data(entry):
        leaf = entry.directory.entries[0].data.struct
        return pe.get_data(leaf.OffsetToData, leaf.Size)

    group = data(kinds[RT_GROUP_ICON].directory.entries[0])
    icons = {entry.id: data(entry) for entry in kinds[RT_ICON].directory.entries}
    count = struct.unpack_from("<H", group, 4)[0]
    return [(group[6 + 14 * i:6 + 14 * i + 8], icons[struct.unpack_from("<H", group, 6 + 14 * i + 12)[0]])
            for i in range(count)]


def icon_file_images(icon):
    count = struct.unpack_from("<H", icon, 4)[0]
    images = []
    for i in range(count):
        size, offset = struct.unpack_from("<II", icon, 6 + 16 * i + 8)
        images.append((icon[6 + 16 * i:6 + 16 * i + 8], icon[offset:offset + size]))
    return images


def version_texts(pe):
    """The first string table's texts and the fixed file version, as pefile reads them."""
    strings = {}
    for info in getattr(pe, "FileInfo", [[]])[0]:
        if info.Key == b"StringFileInfo":
            strings = {k.decode(): v.decode() for k, v in info.StringTable[0].entries.items()}
    fixed = pe.VS_FIXEDFILEINFO[0] if hasattr(pe, "VS_FIXEDFILEINFO") else None
    version = None
    if fixed is not None:
        version = (fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF, fixed.FileVersionLS >> 16,
                   fixed.FileVersionLS & 0xFFFF)
    return strings, version


def pack(tmp, program_path=None, program=None, name="app.exe", options=(), out_name="Out.exe"):
    """Packs a folder holding the program; (launcher pefile, summary, stderr, launcher path)."""
    app = os.path.join(tmp, "app")
    if program is None:
        with open(program_path, "rb") as f:
            program = f.read()
    make_tree(app, {name: program})
    out = os.path.join(tmp, out_name)
    result = run(app, "--main", name, "-o", out, *options)
    if result.returncode != 0:
        raise AssertionError(text(result.stderr))
    return pefile.PE(out), text(result.stdout), text(result.stderr), out


def summary_field(summary, field):
    # The field is padded to 14 characters before it is escaped: "build id" holds a blank.
    match = re.search(r"^%s (.*)$" % re.escape("%-14s" % field), summary, re.M)
    if match is None:
        raise AssertionError("no %s line in the summary:\n%s" % (field, summary))
    return match.group(1)


class RealPrograms(unittest.TestCase):
    def test_icon_and_version_byte_for_byte(self):
        # Wine's programs that carry both an icon and a version resource.
        for name in ("regedit.exe", "taskmgr.exe"):
            with self.subTest(name), TempDir() as tmp:
                path = wine_program(name)
                main = pefile.PE(path)
                launcher, summary, _, _ = pack(tmp, path, name=name)
                self.assertEqual(first_icon_group(launcher), first_icon_group(main))
                self.assertGreater(len(first_icon_group(main)), 1)
                theirs, their_version = version_texts(main)
                ours, our_version = version_texts(launcher)
                self.assertEqual({k: ours[k] for k in TEXTS}, {k: theirs[k] for k in TEXTS})
                self.assertEqual(our_version, their_version)
                self.assertEqual((ours["OriginalFilename"], ours["InternalName"]), ("Out.exe", "Out"))
                for field in ("icon", "company", "product", "description", "copyright", "version"):
                    self.assertTrue(summary_field(summary, field).endswith(", from the main program"), field)
                self.assertEqual(summary_field(summary, "spec"), "{CACHE_DIR}\\%s\\%s\\%s-%s" % (
                    theirs["CompanyName"], theirs["ProductName"], ".".join(map(str, their_version)),
                    summary_field(summary, "build id")))

    def test_version_texts_without_icon_take_quarlo_icon(self):
        # 7-Zip's standalone program, PE32+ and PE32: a version resource, no icon.
        with open(DEFAULT_ICON, "rb") as f:
            default_images = icon_file_images(f.read())
        for build in ("x64", "ia32"):
            with self.subTest(build), TempDir() as tmp:
                path = seven_zip(build)
                main = pefile.PE(path)
                self.assertEqual(first_icon_group(main), [])
                launcher, summary, _, _ = pack(tmp, path, name="7za.exe")
                theirs, their_version = version_texts(main)
                ours, our_version = version_texts(launcher)
                self.assertEqual({k: ours[k] for k in TEXTS}, {k: theirs[k] for k in TEXTS})
                self.assertEqual(our_version, their_version)
                self.assertEqual(first_icon_group(launcher), default_images)
                self.assertRegex(summary_field(summary, "icon"), r"^Quarlo's own, \d+ images, the built-in default "
                                                                 r"\(--icon sets it\)$")
                self.assertEqual(summary_field(summary, "defaults"), "the main program has no icon (icon)")

    def test_icon_without_version_takes_the_built_in_texts(self):
        with TempDir() as tmp:
            path = wine_program("notepad.exe")
            launcher, summary, _, _ = pack(tmp, path, name="notepad.exe", out_name="Notes.exe")
            self.assertEqual(first_icon_group(launcher), first_icon_group(pefile.PE(path)))
            ours, version = version_texts(launcher)
            self.assertEqual({k: ours[k] for k in TEXTS}, {"CompanyName": "", "ProductName": "Notes",
                                                          "FileDescription": "Notes", "LegalCopyright": ""})
            self.assertEqual(version, (1, 0, 0, 0))
            self.assertEqual(summary_field(summary, "spec"),
                             "{CACHE_DIR}\\Quarlo\\Notes\\1.0.0.0-" + summary_field(summary, "build id"))
            # The reason is said once, with every field it left to its default.
            self.assertEqual(summary_field(summary, "defaults"),
                             "the main program has no version resource (company, product, copyright, version)")
            # No company, never Quarlo's name on the vendor's program; the folder of the cache stays Quarlo's.
            self.assertEqual(summary_field(summary, "company"), '(none), the built-in default (--company sets it)')
            self.assertEqual(summary_field(summary, "description"), '"Notes", as the product')

    def test_each_option_overrides_its_field_alone(self):
        path = wine_program("regedit.exe")
        theirs, their_version = version_texts(pefile.PE(path))
        with open(DEFAULT_ICON, "rb") as f:
            default_images = icon_file_images(f.read())
        cases = [  # option, value, what pefile reads, field of the summary
            ("--company", "Vantrel, LLC", ("CompanyName", "Vantrel, LLC"), "company"),
            ("--product", "Orvane Tessaline", ("ProductName", "Orvane Tessaline"), "product"),
            ("--description", "The registry", ("FileDescription", "The registry"), "description"),
            ("--copyright", "(c) Vantrel", ("LegalCopyright", "(c) Vantrel"), "copyright"),
            ("--app-version", "3.3.0.0", ("version", (3, 3, 0, 0)), "version"),
            ("--icon", DEFAULT_ICON, ("icon", default_images), "icon"),
        ]
        for option, value, (key, wanted), field in cases:
            with self.subTest(option), TempDir() as tmp:
                launcher, summary, _, _ = pack(tmp, path, name="regedit.exe", options=(option, value))
                ours, our_version = version_texts(launcher)
                got = {"version": our_version, "icon": first_icon_group(launcher)}.get(key, ours.get(key))
                self.assertEqual(got, wanted)
                self.assertTrue(summary_field(summary, field).endswith("from " + option), summary)
                for other in TEXTS:
                    if other != key:
                        self.assertEqual(ours[other], theirs[other], other)
                if key != "version":
                    self.assertEqual(our_version, their_version)

    def test_list_tells_where_each_field_came_from(self):
        path = wine_program("regedit.exe")
        cases = [  # options, field that no longer is the main program's and what --list says of it
            ((), None, None),
            (("--company", "Vantrel"), "company", "given when packed"),
            (("--icon", DEFAULT_ICON), "icon", "Quarlo's own, the built-in default"),
        ]
        for options, changed, said in cases:
            with self.subTest(options), TempDir() as tmp:
                _, _, _, out = pack(tmp, path, name="regedit.exe", options=options)
                listing = run("--list", out)
                self.assertEqual(listing.returncode, 0, text(listing.stderr))
                for field in ("icon", "company", "product", "description", "copyright", "version"):
                    line = re.search(r"^%-10s .*\((.*)\)$" % field, text(listing.stdout), re.M)
                    self.assertIsNotNone(line, field)
                    self.assertEqual(line.group(1), said if field == changed else "the main program's", field)


def looks_program(machine=None, groups=(), version=None, extra=()):
    """A program with icon groups [(name, [images])] and a version resource."""
    resources = list(extra)
    next_id = 1
    for name, images in groups:
        group, icons = icon_group(images, next_id)
        next_id += len(images)
        resources.append((RT_GROUP_ICON, name, 0x409, group))
        resources += [(RT_ICON, i, 0x409, image) for i, image in icons]
    if version is not None:
        resources.append((16, 1, 0x409, version))
    options = {"machine": machine} if machine is not None else {}
    return pe_image(resources=resources, **options)


class CraftedPrograms(unittest.TestCase):
    def test_first_group_in_the_directory_order(self):
        # Named entries precede numbered ones in a resource directory; among
        # the numbers the lowest comes first. PE32 and PE32+ alike.
        one, two, three = ([bitmap_image(seed)] for seed in (1, 2, 3))
        cases = [  # groups, the images the launcher must carry
            ([(7, one), ("ZED", two), (3, three)], two),
            ([(7, one), (3, three)], three),
            ([("BETA", one), ("ALPHA", two)], two),
        ]
        for machine in (None, MACHINE_X86):
            for groups, wanted in cases:
                with self.subTest(machine=machine, groups=[g for g, _ in groups]), TempDir() as tmp:
                    launcher, _, _, _ = pack(tmp, program=looks_program(machine, groups))
                    self.assertEqual([image for _, image in first_icon_group(launcher)], wanted)

    def test_the_first_translation_names_the_string_table(self):
        german = ("040704b0", {"CompanyName": "Firma", "ProductName": "Werkzeug"})
        english = ("040904b0", {"CompanyName": "Firm", "ProductName": "Tool"})
        cases = [  # tables, translations, company taken
            ([german, english], [(0x409, 0x4B0), (0x407, 0x4B0)], "Firm"),
            ([german, english], [(0x407, 0x4B0)], "Firma"),
            ([english, german], [], "Firm"),  # no translation: the first table
            ([german, english], [(0x40C, 0x4B0)], "Firma"),  # no such table: the first
        ]
        for tables, translations, company in cases:
            with self.subTest(translations=translations), TempDir() as tmp:
                program = looks_program(version=version_resource(tables, translations))
                launcher, _, _, _ = pack(tmp, program=program)
                self.assertEqual(version_texts(launcher)[0]["CompanyName"], company)

    def test_every_version_text_is_carried_and_each_option_sets_one(self):
        # ProductVersion says less than the file version, and two keys have no option of their own.
        theirs = {"CompanyName": "Vantrel, LLC", "ProductName": "Orvane", "ProductVersion": "4.2",
                  "FileVersion": "4.2.17.301", "Comments": "Nightly", "LegalTrademarks": "Orvane(TM)",
                  "X-Vendor-Channel": "beta", "OriginalFilename": "orvane.exe", "InternalName": "orvane"}
        program = looks_program(version=version_resource([("040904b0", theirs)], file_version=(4, 2, 17, 301)))
        made = {"OriginalFilename": "Out.exe", "InternalName": "Out", "FileDescription": "Orvane",
                "LegalCopyright": ""}
        carried = dict(theirs, **made)
        cases = [  # options, the launcher's strings, summary fields: (field, its line's end)
            ((), carried, [("product version", '"4.2", from the main program'),
                           ("file version", '"4.2.17.301", from the main program'),
                           ("Comments", '"Nightly", from the main program')]),
            (("--product-version", "4.2 beta"), dict(carried, ProductVersion="4.2 beta"),
             [("product version", '"4.2 beta", from --product-version')]),
            # A version of the vendor's own replaces both texts the numbers came with.
            (("--app-version", "5.0.0.0"), dict(carried, ProductVersion="5.0.0.0", FileVersion="5.0.0.0"),
             [("product version", '"5.0.0.0", as the file version'), ("file version", '"5.0.0.0", as the file version')]),
            (("--version-string", "Comments=Release", "--version-string", "PrivateBuild=ci 7",
              "--version-string", "LegalTrademarks="),
             {**{k: v for k, v in carried.items() if k != "LegalTrademarks"}, "Comments": "Release",
              "PrivateBuild": "ci 7"},
             [("Comments", '"Release", from --version-string'), ("PrivateBuild", '"ci 7", from --version-string'),
              ("X-Vendor-Channel", '"beta", from the main program')]),
        ]
        for options, strings, fields in cases:
            with self.subTest(options), TempDir() as tmp:
                launcher, summary, _, out = pack(tmp, program=program, options=options)
                self.assertEqual(version_texts(launcher)[0], strings)
                for field, end in fields:
                    self.assertTrue(summary_field(summary, field).endswith(end), (field, summary))
                if "LegalTrademarks=" in options:
                    self.assertNotIn("LegalTrademarks", summary)
                listing = run("--list", out)
                self.assertEqual(listing.returncode, 0, text(listing.stderr))
                for field, end in fields:
                    origin = "the main program's" if end.endswith("from the main program") else "given when packed"
                    if end.endswith("as the file version"):
                        origin = "as the file version"
                    self.assertRegex(text(listing.stdout), r"(?m)^%s +.*\(%s\)$" % (re.escape(field), re.escape(origin)))

    def test_version_strings_in_the_project_file_and_refused_keys(self):
        program = looks_program(version=version_resource([("040904b0", {"CompanyName": "Firm"})]))
        with TempDir() as tmp:
            app = os.path.join(tmp, "app")
            make_tree(app, {"app.exe": program})
            with open(os.path.join(tmp, "quarlo.toml"), "w") as f:
                f.write('version-string = ["Comments=From the file", "SpecialBuild=yes"]\nproduct-version = "7"\n')
            out = os.path.join(tmp, "o.exe")
            result = run(app, "--main", "app.exe", "-o", out, "--config", os.path.join(tmp, "quarlo.toml"),
                         "--version-string", "Comments=From the line")
            self.assertEqual(result.returncode, 0, text(result.stderr))
            strings = version_texts(pefile.PE(out))[0]
            self.assertEqual((strings["Comments"], strings["SpecialBuild"], strings["ProductVersion"]),
                             ("From the line", "yes", "7"))
            cases = [  # value, what the message says
                ("CompanyName=X", "--version-string CompanyName=...: CompanyName is set by --company"),
                ("productversion=X", "productversion is set by --product-version"),
                ("OriginalFilename=X", "OriginalFilename is set by --original-filename"),
                ("NoEquals", "expected KEY=VALUE"),
                ("=value", "expected KEY=VALUE"),
            ]
            for value, message in cases:
                with self.subTest(value):
                    result = run(app, "--main", "app.exe", "-o", os.path.join(tmp, "bad.exe"),
                                 "--version-string", value)
                    self.assertEqual(result.returncode, 1)
                    self.assertIn(message, text(result.stderr))
                    self.assertFalse(os.path.exists(os.path.join(tmp, "bad.exe")))

    def test_texts_that_cannot_be_folders_are_made_folders_for_the_spec_only(self):
        cases = [  # company, its folder in the default spec
            ('AC/DC: "Live"?', 'AC_DC_ _Live__'),
            ("Braces {PID}", "Braces _PID_"),
            ("Back\\slash|pipe*", "Back_slash_pipe_"),
            ("Trailing. . ", "Trailing"),
            ("CON", "CON_"),
            ("com1.tools", "com1_.tools"),
            ("Tab\there", "Tab_here"),
            (". .", "Quarlo"),  # nothing left: the built-in default
        ]
        for company, folder in cases:
            with self.subTest(company), TempDir() as tmp:
                version = version_resource([("040904b0", {"CompanyName": company, "ProductName": "Tool"})])
                launcher, summary, _, out = pack(tmp, program=looks_program(version=version))
                self.assertEqual(summary_field(summary, "spec"),
                                 "{CACHE_DIR}\\%s\\Tool\\1.2.3.4-%s" % (folder, summary_field(summary, "build id")))
                self.assertEqual(summary_field(summary, "folders"),
                                 'company "%s" as the folder "%s"' % (company, folder))
                # The version resource and the {COMPANY} value keep the text as it is.
                self.assertEqual(version_texts(launcher)[0]["CompanyName"], company)
                listing = text(run("--list", out).stdout)
                self.assertIn("\ncompany    %s  (the main program's)\n" % company, listing)

    def test_a_name_the_vendor_gives_is_still_refused(self):
        version = version_resource([("040904b0", {"CompanyName": "Fine", "ProductName": "Tool"})])
        for option, value in (("--company", "AC:DC"), ("--product", "CON")):
            with self.subTest(option), TempDir() as tmp:
                make_tree(os.path.join(tmp, "app"), {"app.exe": looks_program(version=version)})
                result = run(os.path.join(tmp, "app"), "--main", "app.exe", "-o", os.path.join(tmp, "o.exe"),
                             option, value)
                self.assertEqual(result.returncode, 1)
                self.assertIn("%s \"%s\": cannot name a folder of the default spec" % (option, value),
                              text(result.stderr))
                self.assertFalse(os.path.exists(os.path.join(tmp, "o.exe")))

    def test_damaged_resources_warn_and_the_rest_is_taken(self):
        image = bitmap_image(9)
        good_version = version_resource([("040904b0", {"CompanyName": "Firm", "ProductName": "Tool"})])
        group, _ = icon_group([image], 5)
        cut = bytearray(good_version)
        struct.pack_into("<H", cut, 0, len(cut) + 40)  # the root runs past its resource
        cases = [  # resources, warning, icon taken, company taken
            ([(RT_GROUP_ICON, 1, 0x409, group), (16, 1, 0x409, good_version)],
             "the icon group 1 names icon 5, which the program does not carry", False, "Firm"),
            ([(RT_GROUP_ICON, 1, 0x409, group), (RT_ICON, 5, 0x409, image), (16, 1, 0x409, bytes(cut))],
             "the version resource is damaged", True, ""),
            ([(RT_GROUP_ICON, 1, 0x409, group[:10]), (RT_ICON, 5, 0x409, image), (16, 1, 0x409, good_version)],
             "the icon group 1 is cut short", False, "Firm"),
        ]
        with open(DEFAULT_ICON, "rb") as f:
            default_images = icon_file_images(f.read())
        for resources, warning, icon_taken, company in cases:
            with self.subTest(warning), TempDir() as tmp:
                launcher, summary, stderr, _ = pack(tmp, program=pe_image(resources=resources))
                self.assertIn("quarlo-pack: warning: --main app.exe: " + warning, stderr)
                images = [image for _, image in first_icon_group(launcher)]
                self.assertEqual(images, [image] if icon_taken else [i for _, i in default_images])
                self.assertEqual(version_texts(launcher)[0]["CompanyName"], company)
                self.assertIn("in the main program, " + warning, summary_field(summary, "defaults"))

    def test_texts_the_launcher_cannot_carry_and_prepared_blocks_take_the_defaults(self):
        long_company = "C" * 1024  # the launcher's record holds 1023 UTF-16 units
        version = version_resource([("040904b0", {"CompanyName": long_company, "ProductName": "Tool"})])
        with TempDir() as tmp:
            launcher, summary, _, _ = pack(tmp, program=looks_program(version=version))
            self.assertEqual(version_texts(launcher)[0]["CompanyName"], "")
            self.assertEqual(version_texts(launcher)[0]["ProductName"], "Tool")
            # One line for each reason: the second one's label is blank.
            self.assertIn("\ndefaults       the main program has no icon (icon)\n               the main program's "
                          "company is longer than the launcher's 1023 UTF-16 units (company)\n", summary)
        with TempDir() as tmp:
            app = os.path.join(tmp, "app")
            make_tree(app, {"app.exe": looks_program(version=version)})
            block = os.path.join(tmp, "block.bin")
            self.assertEqual(run(app, "--main", "app.exe", "--emit-attached-data", block, "-q").returncode, 0)
            result = run("--attached-data", block, "-o", os.path.join(tmp, "Placed.exe"))
            self.assertEqual(result.returncode, 0, text(result.stderr))
            self.assertEqual(summary_field(text(result.stdout), "defaults"),
                             "--attached-data carries no main program to read (icon, company, product, copyright, "
                             "version)")

    def test_a_resource_directory_outside_the_file_warns_once_for_each_part(self):
        program = bytearray(looks_program(version=version_resource([("040904b0", {"CompanyName": "Firm"})])))
        # The resource directory's address, past every section.
        at = struct.unpack_from("<I", program, 0x3C)[0] + 4 + 20 + 112 + 16
        struct.pack_into("<I", program, at, 0x900000)
        with TempDir() as tmp:
            launcher, summary, stderr, _ = pack(tmp, program=bytes(program))
            self.assertEqual(stderr.count("its resource directory lies outside the file"), 2)
            self.assertEqual(version_texts(launcher)[0]["CompanyName"], "")


if __name__ == "__main__":
    unittest.main()
