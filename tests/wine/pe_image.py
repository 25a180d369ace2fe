"""A small reader of 64-bit PE images: the header fields, the imported DLL names
and the resource tree, read straight from the file's bytes."""

import struct

RT_ICON = 3
RT_GROUP_ICON = 14
RT_VERSION = 16
RT_MANIFEST = 24

DIRECTORY_IMPORT = 1
DIRECTORY_RESOURCE = 2
DIRECTORY_RELOCATION = 5

SECTION_INITIALIZED_DATA = 0x40


class Section:
    def __init__(self, name, virtual_address, virtual_size, raw_offset, raw_size, characteristics):
        self.name = name
        self.characteristics = characteristics
        self.virtual_address = virtual_address
        self.virtual_size = virtual_size
        self.raw_offset = raw_offset
        self.raw_size = raw_size


class Image:
    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise ValueError("no MZ header")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        (self.machine, section_count, _, _, _, optional_size,
         self.characteristics) = struct.unpack_from("<HHIIIHH", data, pe + 4)
        optional = pe + 24
        self.magic = struct.unpack_from("<H", data, optional)[0]
        if self.magic != 0x20B:
            raise ValueError("not a PE32+ image")
        (self.image_base, _, _, self.os_version_major, self.os_version_minor, _, _,
         self.subsystem_version_major, self.subsystem_version_minor, _, _, _, _,
         self.subsystem, self.dll_characteristics, self.stack_reserve, self.stack_commit,
         self.heap_reserve, self.heap_commit, _, directory_count) = struct.unpack_from(
            "<QIIHHHHHHIIIIHHQQQQII", data, optional + 24)
        self.directories = [struct.unpack_from("<II", data, optional + 112 + 8 * i)
                            for i in range(directory_count)]
        self.sections = []
        table = optional + optional_size
        for i in range(section_count):
            name, virtual_size, virtual_address, raw_size, raw_offset, characteristics = struct.unpack_from(
                "<8sIIII12xI", data, table + 40 * i)
            self.sections.append(Section(name.rstrip(b"\0").decode("ascii"), virtual_address,
                                         virtual_size, raw_offset, raw_size, characteristics))

    def contents(self, section):
        """The bytes of a section that the image defines: without the file alignment's padding."""
        return self.data[section.raw_offset:section.raw_offset + min(section.virtual_size, section.raw_size)]

    def offset(self, rva):
        for section in self.sections:
            if section.virtual_address <= rva < section.virtual_address + max(section.virtual_size, section.raw_size):
                return section.raw_offset + rva - section.virtual_address
        raise ValueError("address 0x%x is in no section" % rva)

    def directory(self, index):
        return self.directories[index] if index < len(self.directories) else (0, 0)

    def c_string(self, rva):
        start = self.offset(rva)
        return self.data[start:self.data.index(b"\0", start)].decode("ascii")

    def imported_dlls(self):
        rva, size = self.directory(DIRECTORY_IMPORT)
        names = []
        if size == 0:
            return names
        position = self.offset(rva)
        while True:
            lookup, _, _, name, thunks = struct.unpack_from("<IIIII", self.data, position)
            if lookup == 0 and name == 0 and thunks == 0:
                return names
            names.append(self.c_string(name))
            position += 20

    def resources(self):
        """{type: {name or id: {language: bytes}}} of the resource directory."""
        rva, size = self.directory(DIRECTORY_RESOURCE)
        if size == 0:
            return {}
        base = self.offset(rva)

        def label(entry_name):
            if entry_name & 0x80000000:
                at = base + (entry_name & 0x7FFFFFFF)
                length = struct.unpack_from("<H", self.data, at)[0]
                return self.data[at + 2:at + 2 + 2 * length].decode("utf-16-le")
            return entry_name

        def level(at):
            named, numbered = struct.unpack_from("<HH", self.data, at + 12)
            for i in range(named + numbered):
                entry_name, target = struct.unpack_from("<II", self.data, at + 16 + 8 * i)
                yield label(entry_name), target

        def leaf(target):
            data_rva, data_size = struct.unpack_from("<II", self.data, base + target)
            start = self.offset(data_rva)
            return self.data[start:start + data_size]

        tree = {}
        for type_id, type_target in level(base):
            names = tree.setdefault(type_id, {})
            for name, name_target in level(base + (type_target & 0x7FFFFFFF)):
                languages = names.setdefault(name, {})
                for language, language_target in level(base + (name_target & 0x7FFFFFFF)):
                    languages[language] = leaf(language_target)
        return tree


def parse_version_block(data, position=0):
    """One VS_VERSIONINFO-style node: (key, value bytes, value type, children, end)."""
    length, value_length, value_type = struct.unpack_from("<HHH", data, position)
    end = position + length
    key_start = position + 6
    key_end = key_start
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[key_start:key_end].decode("utf-16-le")
    cursor = (key_end + 2 + 3) & ~3
    # A text value's length counts UTF-16 units; a binary one counts bytes.
    value_bytes = value_length * 2 if value_type == 1 else value_length
    value = data[cursor:cursor + value_bytes]
    cursor = (cursor + value_bytes + 3) & ~3
    children = []
    while cursor < end:
        child = parse_version_block(data, cursor)
        children.append(child)
        cursor = (child[4] + 3) & ~3
    return key, value, value_type, children, end


def version_info(data):
    """The fixed part (a dict), the string tables ({code: {name: text}}) and the translations."""
    key, value, _, children, _ = parse_version_block(data)
    if key != "VS_VERSION_INFO":
        raise ValueError("not a version resource: %r" % key)
    fields = struct.unpack("<13I", value)
    if fields[0] != 0xFEEF04BD:
        raise ValueError("bad fixed version signature")
    fixed = dict(zip(("signature", "struct_version", "file_ms", "file_ls", "product_ms", "product_ls",
                      "flags_mask", "flags", "os", "type", "subtype", "date_ms", "date_ls"), fields))
    tables = {}
    translations = []
    for child_key, _, _, grandchildren, _ in children:
        if child_key == "StringFileInfo":
            for table_key, _, _, strings, _ in grandchildren:
                tables[table_key] = {
                    name: text.decode("utf-16-le").rstrip("\0") for name, text, _, _, _ in strings}
        elif child_key == "VarFileInfo":
            for var_key, var_value, _, _, _ in grandchildren:
                if var_key == "Translation":
                    translations += [struct.unpack_from("<HH", var_value, i) for i in range(0, len(var_value), 4)]
    return fixed, tables, translations
