#!/usr/bin/env python3
"""linux_build_needs_test.py CMAKE SOURCE WORK

The README's "Building on Linux" names every Debian package that the linux preset's
configure needs. The preset is configured afresh in WORK with CMake's trace, and every
find_package, find_library, find_path, find_file, find_program, pkg_check_modules and
pkg_search_module that the project's own files ran on the way, and the generator, must
have a row in the README's table whose package is one that its install line names, or
one that comes with such a package ("(with g++)") or with every Debian system
("(essential)"). The install line is also the list that scripts/bootstrap's linux route
installs. Fails naming each one that is not.
"""

import json
import os
import re
import shutil
import subprocess
import sys

FIND_COMMANDS = {"find_package", "find_library", "find_path", "find_file", "find_program"}
PKG_CONFIG_COMMANDS = {"pkg_check_modules", "pkg_search_module"}
# Arguments of find_library and its kin that end a list of names.
FIND_KEYWORDS = {
    "NAMES", "NAMES_PER_DIR", "HINTS", "PATHS", "PATH_SUFFIXES", "DOC", "REQUIRED", "NO_CACHE",
    "VALIDATOR", "ENV", "REGISTRY_VIEW", "CMAKE_FIND_ROOT_PATH_BOTH", "ONLY_CMAKE_FIND_ROOT_PATH",
}
PKG_CONFIG_KEYWORDS = {"REQUIRED", "QUIET", "NO_CMAKE_PATH", "NO_CMAKE_ENVIRONMENT_PATH",
                       "IMPORTED_TARGET", "GLOBAL"}


def fail(message):
    print(f"FAIL: {message}", file=sys.stderr)
    sys.exit(1)


def searched_names(args):
    """The names a find_library/find_path/find_file/find_program call looks for."""
    rest = args[1:]
    if rest and rest[0] == "NAMES":
        rest = rest[1:]
        names = []
        for arg in rest:
            if arg in FIND_KEYWORDS or arg.startswith("NO_"):
                break
            names.append(arg)
        return names[:1]
    return rest[:1]


def needs_of_call(cmd, args):
    """The table keys of one traced call: find_package(GTest), find_program(scdoc), ..."""
    if cmd == "find_package":
        return [f"find_package({args[0]})"]
    if cmd in FIND_COMMANDS:
        return [f"{cmd}({name})" for name in searched_names(args)]
    modules = [a for a in args[1:] if a not in PKG_CONFIG_KEYWORDS]
    return [f"{cmd}({re.split(r'[<>=]', m)[0]})" for m in modules]


def configure_needs(cmake, source, work):
    """Configures the linux preset in WORK under the trace; returns {key: where it was asked}."""
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    trace = os.path.join(work, "trace.json")
    build = os.path.join(work, "build")
    with open(os.path.join(work, "configure.log"), "w") as log:
        status = subprocess.run(
            [cmake, "-S", source, "--preset", "linux", "-B", build, "--trace-expand",
             "--trace-format=json-v1", f"--trace-redirect={trace}"],
            stdout=log, stderr=subprocess.STDOUT, cwd=work).returncode
    if status != 0:
        fail(f"the linux preset does not configure (see {work}/configure.log)")

    needs = {}
    own_files = os.path.realpath(source) + os.sep
    with open(trace) as lines:
        for line in lines:
            call = json.loads(line)
            cmd = call.get("cmd", "").lower()
            if cmd not in FIND_COMMANDS | PKG_CONFIG_COMMANDS:
                continue
            # Calls inside CMake's own modules and the packages' config files belong to the
            # find_package that ran them.
            if not os.path.realpath(call["file"]).startswith(own_files):
                continue
            where = f"{os.path.relpath(call['file'], source)}:{call['line']}"
            for key in needs_of_call(cmd, call["args"]):
                needs.setdefault(key, where)

    with open(os.path.join(build, "CMakeCache.txt")) as cache:
        generator = re.search(r"^CMAKE_GENERATOR:INTERNAL=(.*)$", cache.read(), re.M)
    if not generator:
        fail("the configured tree names no generator")
    needs[f"generator {generator.group(1)}"] = "CMakePresets.json"
    return needs


def readme_packages(readme):
    """The install line's packages and the table {key: (package, note)} of 'Building on Linux'."""
    with open(readme) as f:
        text = f.read()
    section = re.search(r"^## Building on Linux\n(.*?)(?=^## )", text, re.M | re.S)
    if not section:
        fail("the README has no section 'Building on Linux'")
    section = section.group(1)
    install = re.search(r"^\s+sudo apt install (.*)$", section, re.M)
    if not install:
        fail("'Building on Linux' has no 'sudo apt install' line")
    installed = set(install.group(1).split())

    table = {}
    for row in re.findall(r"^\|(.*)\|\s*$", section, re.M):
        cells = [c.strip() for c in row.split("|")]
        if len(cells) != 2 or not cells[0].startswith("`"):
            continue
        package = re.match(r"([a-z0-9.+:-]+)\s*(?:\((.*)\))?$", cells[1])
        if not package:
            fail(f"the table's row '{row.strip()}' names no package")
        for key in re.findall(r"`([^`]+)`", cells[0]):
            table[key] = (package.group(1), package.group(2) or "")
    if not table:
        fail("'Building on Linux' has no table of what the configure looks for")
    return installed, table


def comes_with(package, named):
    """Whether installing the package NAMED installs PACKAGE too (its dependencies)."""
    depends = subprocess.run(
        ["apt-cache", "depends", "--recurse", "--no-recommends", "--no-suggests",
         "--no-conflicts", "--no-breaks", "--no-replaces", "--no-enhances", named],
        capture_output=True, text=True).stdout
    return re.search(rf"^\s*(Pre)?Depends: <?{re.escape(package)}>?(:\S+)?$", depends, re.M) is not None


def is_essential(package):
    essential = subprocess.run(["dpkg-query", "-W", "-f=${Essential}", package],
                               capture_output=True, text=True).stdout
    return essential.strip() == "yes"


def bootstrap_linux_packages(bootstrap):
    """The packages of scripts/bootstrap's linux route."""
    with open(bootstrap) as f:
        route = re.search(r'^LINUX_PACKAGES="([^"]*)"', f.read(), re.M)
    if not route:
        fail("scripts/bootstrap has no LINUX_PACKAGES")
    return set(route.group(1).split())


def main():
    cmake, source, work = sys.argv[1:4]
    needs = configure_needs(cmake, source, work)
    installed, table = readme_packages(os.path.join(source, "README.md"))
    bootstrap = bootstrap_linux_packages(os.path.join(source, "scripts", "bootstrap"))
    if bootstrap != installed:
        fail("the README's install line and 'scripts/bootstrap linux' differ: only in the README: "
             f"{' '.join(sorted(installed - bootstrap)) or '-'}; only in bootstrap: "
             f"{' '.join(sorted(bootstrap - installed)) or '-'}")

    unnamed = []
    for key, where in sorted(needs.items()):
        if key not in table:
            unnamed.append(f"{key} ({where}) has no row in the README's table")
            continue
        package, note = table[key]
        with_package = re.match(r"with (\S+)$", note)
        if package in installed:
            how = "named"
        elif note == "essential" and is_essential(package):
            how = "essential"
        elif with_package and with_package.group(1) in installed and comes_with(package, with_package.group(1)):
            how = f"with {with_package.group(1)}"
        else:
            unnamed.append(f"{key} ({where}) needs {package}, which the install line does not bring")
            continue
        print(f"{key:36} {package:16} {how:14} {where}")
    for key in sorted(set(table) - set(needs)):
        print(f"note: the README's table names {key}, which this configure did not look for")
    if unnamed:
        fail("the README does not name all that the linux preset needs:\n  " + "\n  ".join(unnamed))
    print(f"linux_build_needs: {len(needs)} needs of the linux preset's configure, all named in the README")


if __name__ == "__main__":
    main()
