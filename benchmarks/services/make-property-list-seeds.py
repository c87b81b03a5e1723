#!/usr/bin/env python3
"""Writes small property lists as seeds of the property-list fuzz target: binary lists that lean
on shared references (large arrays and dictionaries whose elements are one shared object, and
chains of nested arrays reached through children already walked), and XML lists of one markup
repeated, small forms of the lists the benchmark reads at the size limit. Each stays under the
64 KiB that scripts/fuzz lets an input grow to.

    benchmarks/services/make-property-list-seeds.py [FOLDER]   (tests/fuzz/corpus/PropertyListFuzzer)
"""

import pathlib
import struct
import sys


def marker(kind, count):
    """An object's marker, with a count of 15 or more following as an integer object."""
    if count < 15:
        return bytes([kind << 4 | count])
    return bytes([kind << 4 | 0xF, 0x12]) + struct.pack(">I", count)


def container(kind, references, reference_size):
    """An array (0xA) or dictionary (0xD) of references; a dictionary's keys come first."""
    count = len(references) // 2 if kind == 0xD else len(references)
    return marker(kind, count) + b"".join(index.to_bytes(reference_size, "big") for index in references)


def ascii_string(text):
    return marker(0x5, len(text)) + text.encode("ascii")


INTEGER_ONE = b"\x10\x01"


def property_list(objects, reference_size):
    """A binary list of the objects (encoded bytes), the first being the top one."""
    data = bytearray(b"bplist00")
    offsets = []
    for encoded in objects:
        offsets.append(len(data))
        data += encoded
    table = len(data)
    offset_size = 1 if table < 1 << 8 else 2 if table < 1 << 16 else 4
    for offset in offsets:
        data += offset.to_bytes(offset_size, "big")
    data += bytes(6) + bytes([offset_size, reference_size])
    data += struct.pack(">QQQ", len(objects), 0, table)
    return bytes(data)


def array_of_references_to_one_integer(count):
    return property_list([container(0xA, [1] * count, 1), INTEGER_ONE], 1)


def dictionary_of_keys_sharing_one_array(keys, elements):
    """Every key holds the same array of elements references to one integer."""
    shared, integer = keys + 1, keys + 2
    objects = [container(0xD, list(range(1, keys + 1)) + [shared] * keys, 2)]
    objects += [ascii_string(str(key)) for key in range(keys)]
    objects += [container(0xA, [integer] * elements, 2), INTEGER_ONE]
    return property_list(objects, 2)


def shared_chains(lengths):
    """A top array of chains of nested arrays, each chain ending in the one before it (the
    first in an integer): 2 + the sum of lengths levels deep."""
    leaf = 1 + sum(lengths)
    objects, heads = [b""], []
    for length in lengths:
        end = heads[-1] if heads else leaf
        heads.append(len(objects))
        for _ in range(length - 1):
            objects.append(container(0xA, [len(objects) + 1], 2))
        objects.append(container(0xA, [end], 2))
    objects[0] = container(0xA, heads, 2)
    objects.append(INTEGER_ONE)
    return property_list(objects, 2)


def xml_repeated(before, unit, after, size=4096):
    """before, then unit as often as fits in size bytes with after, then after."""
    return (before + unit * ((size - len(before) - len(after)) // len(unit)) + after).encode("ascii")


SEEDS = {
    "binary-array-of-60000-references-to-one-integer.bplist": lambda: array_of_references_to_one_integer(60_000),
    "binary-dictionary-of-4000-keys-sharing-one-array.bplist": lambda: dictionary_of_keys_sharing_one_array(4_000, 10),
    "binary-shared-chains-at-the-depth-limit.bplist": lambda: shared_chains([127, 128]),
    "binary-shared-chains-5000-arrays-deep.bplist": lambda: shared_chains([250] * 20),
    "xml-processing-instructions-repeated.plist": lambda: xml_repeated("", "<?a?>", "<array/>"),
    "xml-processing-instructions-with-quotes-repeated.plist": lambda: xml_repeated("", '<?a "?>"?>', "<array/>"),
    "xml-doctypes-repeated.plist": lambda: xml_repeated("", "<!DOCTYPE a []>", "<array/>"),
    "xml-quotes-in-one-internal-subset.plist": lambda: xml_repeated("<!DOCTYPE a [", '"]>"', "]><array/>"),
    "xml-quoted-attributes-repeated.plist": lambda: xml_repeated("<plist><true", ' a=">"', "/></plist>"),
    "xml-comments-and-cdata-in-a-string.plist": lambda: xml_repeated("<plist><string>", "<!---->x<![CDATA[y]]>", "</string></plist>"),
    "xml-character-references-in-a-string.plist": lambda: xml_repeated("<plist><string>", "&amp;", "</string></plist>", 65536),
}


def main():
    root = pathlib.Path(__file__).resolve().parents[2]
    folder = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else root / "tests/fuzz/corpus/PropertyListFuzzer"
    folder.mkdir(parents=True, exist_ok=True)
    for name, make in SEEDS.items():
        data = make()
        assert len(data) <= 65536, name
        (folder / name).write_bytes(data)


if __name__ == "__main__":
    main()
