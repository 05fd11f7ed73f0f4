#!/usr/bin/env python3
"""sigmf_validate.py SCHEMA META...: every SigMF metadata file validates against the schema.

Also checks what the schema cannot: Velmar's extension is declared, and captures and
annotations are in the order of their sample_start. Exit status 1 names each file that fails.
"""

import json
import sys

import jsonschema


def problems(schema, path):
    try:
        with open(path) as f:
            meta = json.load(f)
    except (OSError, ValueError) as error:
        return [f"cannot be read: {error}"]
    found = [e.message for e in jsonschema.Draft202012Validator(schema).iter_errors(meta)]
    if found:
        return found
    names = [e["name"] for e in meta["global"].get("core:extensions", [])]
    used = any(k.startswith("velmar:") for part in [meta["global"], *meta["captures"], *meta["annotations"]]
               for k in part)
    if used and "velmar" not in names:
        found.append("velmar: fields used but the extension is not declared")
    for part in ("captures", "annotations"):
        starts = [item["core:sample_start"] for item in meta[part]]
        if starts != sorted(starts):
            found.append(f"{part} are not in the order of core:sample_start")
    return found


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    with open(sys.argv[1]) as f:
        schema = json.load(f)
    failed = 0
    for path in sys.argv[2:]:
        for problem in problems(schema, path):
            print(f"{path}: {problem}", file=sys.stderr)
            failed = 1
    return failed


if __name__ == "__main__":
    sys.exit(main())
