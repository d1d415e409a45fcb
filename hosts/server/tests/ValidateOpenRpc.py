"""Checks a server's description against the OpenRPC meta-schema, and objects of the server
against their class schemas in that description.

usage: ValidateOpenRpc.py DOCUMENT META_SCHEMA [OBJECT CLASS]...
The meta-schema describes its schemas by a draft-07 meta-schema it names by address; that
address is served here from the draft-07 meta-schema the library ships, never fetched (with the
one definition the meta-schema reaches into by name).
"""
import json
import sys

import jsonschema

DRAFT7 = dict(jsonschema.Draft7Validator.META_SCHEMA)
DRAFT7["definitions"] = dict(DRAFT7["definitions"],
                             JSONSchemaObject={"properties": {"$ref": DRAFT7["properties"]["$ref"]}})
SCHEMA_TOOLS = "https://meta.json-schema.tools"


def validator(schema, root, base):
    try:
        from referencing import Registry, Resource
        from referencing.jsonschema import DRAFT7 as SPEC

        resources = [(SCHEMA_TOOLS, Resource(DRAFT7, SPEC)), (SCHEMA_TOOLS + "/", Resource(DRAFT7, SPEC)),
                     (base, Resource(root, SPEC))]
        return jsonschema.Draft7Validator(schema, registry=Registry().with_resources(resources))
    except ImportError:
        store = {SCHEMA_TOOLS: DRAFT7, SCHEMA_TOOLS + "/": DRAFT7, base: root}
        return jsonschema.Draft7Validator(schema, resolver=jsonschema.RefResolver(base, root, store=store))


def check(what, v, instance):
    errors = sorted(v.iter_errors(instance), key=lambda e: list(e.absolute_path))
    for e in errors[:10]:
        print(f"{what}: {'/'.join(map(str, e.absolute_path))}: {e.message}")
    return not errors


def main(args):
    doc = json.load(open(args[0]))
    meta = json.load(open(args[1]))
    ok = check("document", validator(meta, meta, meta.get("$id", "urn:meta")), doc)
    for instance_file, cls in zip(args[2::2], args[3::2]):
        base = "urn:kv:description"
        schema = {"$ref": base + "#/components/schemas/" + cls}
        ok = check(cls, validator(schema, doc, base), json.load(open(instance_file))) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
