"""What a finished installation must have left on the drive."""

import os
import zlib

import catalogue

FILE_ATTRIBUTE_READONLY = 0x1
FILE_ATTRIBUTE_HIDDEN = 0x2
FILE_ATTRIBUTE_DIRECTORY = 0x10
PROTECTIVE = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN

LINKS = {
    "Tolvo.lnk": ("TVO.exe", "Tolvo Chinese"),
    "Tolvo Uninstall.lnk": ("TVOUnInstall.exe", "Tolvo Uninstaller"),
}


def inflate(stream):
    return zlib.decompress(stream)


def host_file(drive_folder, relative):
    return os.path.join(drive_folder, *relative.split("\\"))


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


def config_section(data):
    """Key/value lines of the [Config] section and the bytes before it."""
    lines = data.split(b"\r\n")
    keys, inside, before = {}, False, None
    offset = 0
    for line in lines:
        if line.strip() == b"[Config]":
            inside = True
            if before is None:
                before = data[:offset]
        elif line.startswith(b"["):
            inside = False
        elif inside and b"=" in line:
            key, value = line.split(b"=", 1)
            keys.setdefault(key.decode("latin-1"), []).append(value)
        offset += len(line) + 2
    return keys, before


def check_settings(ctx, label, data, payload_data, attributes, display_ok, language):
    keys, before = config_section(data or b"")
    ctx.check("%s: chipadui.ini has UseBmpFont=%d" % (label, 0 if display_ok else 1),
              keys.get("UseBmpFont") == [b"0" if display_ok else b"1"],
              "UseBmpFont lines in [Config]: %r" % keys.get("UseBmpFont"))
    ctx.check("%s: chipadui.ini has ForceLanguage=%d" % (label, language),
              keys.get("ForceLanguage") == [str(language).encode()],
              "ForceLanguage lines in [Config]: %r" % keys.get("ForceLanguage"))
    _, payload_before = config_section(payload_data)
    ctx.check("%s: chipadui.ini keeps everything before [Config]" % label,
              before is not None and before == payload_before,
              "the text before [Config] differs from the payload's")
    ctx.check("%s: chipadui.ini is read-only and hidden again" % label,
              attributes is not None and attributes & PROTECTIVE == PROTECTIVE,
              "attributes %s" % (None if attributes is None else hex(attributes)))


def check_installed(ctx, label, machine, letter, resources, display_ok=True, language=2,
                    kept_word_base=None, missing_rows=(), windows_file=None, extra_entries=(),
                    doc_folder=True):
    """The drive holds exactly what a full run writes, with the right
    contents and attributes. The "doc" folder comes only with a new install
    folder (doc_folder); one that existed is used as it is."""
    drive = machine.drives[letter]
    tree = machine.tree(letter + ":")
    folders = ["TolvoUsb"] + (["TolvoUsb\\doc"] if doc_folder else [])
    expected = set(folders) | set(LINKS) | set(extra_entries)
    bad_content, bad_attributes, missing = [], [], []
    for row in catalogue.CATALOGUE:
        rel = row.relative()
        if row.number in missing_rows:
            ctx.check("%s: row %d (%s) is not written" % (label, row.number, row.name),
                      rel not in tree, "it is on the drive")
            continue
        expected.add(rel)
        if rel not in tree:
            missing.append(rel)
            continue
        attributes = tree[rel][0]
        if attributes & PROTECTIVE != row.attributes():
            bad_attributes.append("%s %x" % (rel, attributes & PROTECTIVE))
        data = read(host_file(drive, rel))
        if row.number == 7:
            check_settings(ctx, label, data, inflate(resources[row.resource]), attributes,
                           display_ok, language)
            continue
        if kept_word_base is not None and row.word_base:
            continue  # compared byte for byte by the caller
        if data != inflate(resources[row.resource]):
            bad_content.append(rel)
    ctx.check("%s: all %d catalogue files are on the drive" % (label, 113 - len(missing_rows)),
              not missing, "missing: %s" % ", ".join(missing[:10]))
    ctx.check("%s: every file has its payload's bytes" % label, not bad_content,
              "differs: %s" % ", ".join(bad_content[:10]))
    ctx.check("%s: every file has exactly its read-only and hidden bits" % label,
              not bad_attributes, "wrong: %s" % ", ".join(bad_attributes[:10]))
    for rel in folders:
        ctx.check("%s: folder %s exists" % (label, rel),
                  rel in tree and tree[rel][0] & FILE_ATTRIBUTE_DIRECTORY, "not there")
    unexpected = sorted(set(tree) - expected)
    ctx.check("%s: nothing else on the drive" % label, not unexpected,
              "also there: %s" % ", ".join(unexpected[:10]))
    for name, (target, description) in LINKS.items():
        if name not in tree:
            ctx.check("%s: shortcut %s" % (label, name), False, "no such file")
            continue
        link = machine.link("%s:\\%s" % (letter, name))
        want = {"path": "%s:\\TolvoUsb\\%s" % (letter, target),
                "folder": "%s:\\TolvoUsb" % letter, "description": description}
        got = {k: link.get(k) for k in want}
        ctx.check("%s: shortcut %s starts %s" % (label, name, want["path"]),
                  {k: v.lower() for k, v in got.items()} == {k: v.lower() for k, v in want.items()},
                  "link holds %r" % got)
    if windows_file is not None:
        name, data = windows_file
        copied = read(os.path.join(machine.windows_folder, name))
        ctx.check("%s: %s copied into the Windows folder" % (label, name), copied == data,
                  "missing" if copied is None else "differs")
    return tree


def check_no_partial_protected(ctx, label, machine, letter, resources):
    """After a failed run no file carries the protective bits unless it is
    complete: a half-written file must never look finished."""
    drive = machine.drives[letter]
    tree = machine.tree(letter + ":")
    by_path = {row.relative(): row for row in catalogue.CATALOGUE}
    partial = []
    for rel, (attributes, _) in tree.items():
        row = by_path.get(rel)
        if row is None or row.number == 7 or not attributes & PROTECTIVE:
            continue
        data, want = read(host_file(drive, rel)), inflate(resources[row.resource])
        if data != want:
            partial.append("%s (%s of %d bytes, attributes %x)" % (
                rel, "none" if data is None else len(data), len(want), attributes))
    ctx.check("%s: no partial file carries read-only or hidden bits" % label, not partial,
              "incomplete but protected: %s" % ", ".join(partial[:10]))
    return tree
