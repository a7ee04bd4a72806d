"""Just enough of the PE format to take one resource away from a copy of the
installer, or flip a byte of one in the file itself. (Wine's UpdateResource
replaces resources but does not delete them.) The entry's id is changed to a
free id next to it, so the sorted order that the loader's binary search
needs is kept and the old id is gone."""

import struct
import zlib


def _resource_section(data):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (96 if magic == 0x10B else 112)
    rva = struct.unpack_from("<I", data, directories + 2 * 8)[0]
    table = optional + optional_size
    for i in range(sections):
        virtual_size, virtual_address, raw_size, raw_pointer = struct.unpack_from(
            "<IIII", data, table + 40 * i + 8)
        if virtual_address <= rva < virtual_address + max(virtual_size, raw_size):
            return raw_pointer + (rva - virtual_address)
    raise ValueError("no resource section")


def _entries(data, base, offset):
    named, ids = struct.unpack_from("<HH", data, base + offset + 12)
    first = base + offset + 16
    return [(first + 8 * i,) + struct.unpack_from("<II", data, first + 8 * i)
            for i in range(named + ids)]


def _name(data, base, name):
    length = struct.unpack_from("<H", data, base + (name & 0x7FFFFFFF))[0]
    start = base + (name & 0x7FFFFFFF) + 2
    return data[start:start + 2 * length].decode("utf-16-le")


def remove_resource(path, type_name, resource_id):
    """Renumbers resource `resource_id` of the named type so no lookup finds it."""
    with open(path, "rb") as f:
        data = bytearray(f.read())
    base = _resource_section(data)
    for _, name, target in _entries(data, base, 0):
        if name & 0x80000000 and _name(data, base, name) == type_name:
            entries = [e for e in _entries(data, base, target & 0x7FFFFFFF)
                       if not e[1] & 0x80000000]
            ids = [e[1] for e in entries]
            if resource_id not in ids:
                raise ValueError("no %s resource %d" % (type_name, resource_id))
            index = ids.index(resource_id)
            low = ids[index - 1] if index > 0 else 0
            for candidate in (resource_id - 1, resource_id + 1):
                if low < candidate and candidate not in ids and candidate < (
                        ids[index + 1] if index + 1 < len(ids) else 0x10000) and candidate > 0:
                    struct.pack_into("<I", data, entries[index][0], candidate)
                    with open(path, "wb") as f:
                        f.write(data)
                    return candidate
            raise ValueError("no free id next to %d" % resource_id)
    raise ValueError("no resource type %s" % type_name)


def _file_offset(data, rva):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    table = pe + 24 + optional_size
    for i in range(sections):
        virtual_size, virtual_address, raw_size, raw_pointer = struct.unpack_from(
            "<IIII", data, table + 40 * i + 8)
        if virtual_address <= rva < virtual_address + raw_size:
            return raw_pointer + (rva - virtual_address)
    raise ValueError("rva %#x is in no section" % rva)


def resource_span(data, type_name, resource_id):
    """(file offset, size) of the bytes of resource `resource_id` of the
    named type, first language."""
    base = _resource_section(data)
    for _, name, target in _entries(data, base, 0):
        if name & 0x80000000 and _name(data, base, name) == type_name:
            for _, rid, sub in _entries(data, base, target & 0x7FFFFFFF):
                if rid == resource_id:
                    language = _entries(data, base, sub & 0x7FFFFFFF)[0]
                    rva, size = struct.unpack_from("<II", data, base + language[2])
                    return _file_offset(data, rva), size
            raise ValueError("no %s resource %d" % (type_name, resource_id))
    raise ValueError("no resource type %s" % type_name)


def flip_resource_byte(path, type_name, resource_id, where):
    """Flips one byte of a resource in the file itself, as a damaged
    download would: `where` is an index into the resource's bytes."""
    with open(path, "rb") as f:
        data = bytearray(f.read())
    offset, size = resource_span(data, type_name, resource_id)
    data[offset + (where % size)] ^= 0x20
    with open(path, "wb") as f:
        f.write(data)


# The payload manifest (install/payload_manifest_layout.h): "TVMF", version,
# row count, rows of id / stored size / CRC-32 / inflated size / inflated
# CRC-32, then the CRC-32 of all that, every number 32-bit little-endian.
MANIFEST = 2000
MANIFEST_ROW = 20


def manifest_rows(data):
    """The manifest's rows: (id, stored size, stored CRC, inflated size,
    inflated CRC) each."""
    count = struct.unpack_from("<I", data, 8)[0]
    return [struct.unpack_from("<5I", data, 12 + MANIFEST_ROW * i) for i in range(count)]


def manifest_without(data, resource_id):
    """The manifest's bytes without the row of `resource_id`, its CRC made
    anew, as a packer that never packed that resource writes it."""
    count = struct.unpack_from("<I", data, 8)[0]
    rows = [data[12 + MANIFEST_ROW * i:12 + MANIFEST_ROW * (i + 1)] for i in range(count)]
    kept = [r for r in rows if struct.unpack_from("<I", r)[0] != resource_id]
    if len(kept) != count - 1:
        raise ValueError("the manifest has no row %d" % resource_id)
    body = data[:8] + struct.pack("<I", len(kept)) + b"".join(kept)
    return body + struct.pack("<I", zlib.crc32(body))
