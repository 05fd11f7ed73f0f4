#!/usr/bin/env python3
"""service_units_test.py CMAKE PACKAGING_BUILD VELMAR WORK

The systemd units and their options' files as the install makes them, checked with systemd's
own tools (a service cannot be started here: PID 1 may not be systemd):
  - an install for /usr (the package's) holds the system unit velmar@.service, the user unit,
    /etc/velmar/ttyUSB0.conf and the user's example conf; an install for ~/.local holds the
    user unit where that user's systemd looks (systemd-analyze --user unit-paths), naming the
    velmar of that prefix, and no system unit; a second install keeps an edited conf;
  - both units keep trying however often velmar fails (no start limit); the system unit starts
    once the clock is set, and stops and starts with its adapter's device unit;
  - both units pass "systemd-analyze verify", the system unit for an instance; its exposure
    ("systemd-analyze security --offline") stays low;
  - the conf files comment every option that "velmar --help" lists; the example line of the
    system conf, read as systemd reads an environment file and expands "$VELMAR_OPTIONS" on
    ExecStart (split into words, quotes respected, no shell), gives velmar the same settings
    as the equivalent command line typed by hand, and a value that tries a shell's tricks
    stays one option's value.
"""

import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import time

cmake, packaging_build, velmar, work = sys.argv[1:5]


def fail(message):
    print(f"FAIL: {message}", file=sys.stderr)
    sys.exit(1)


def ok(message):
    print(f"ok: {message}")


def install(prefix, destdir):
    env = dict(os.environ)
    if destdir:
        env["DESTDIR"] = destdir
    run = subprocess.run([cmake, f"-DCMAKE_INSTALL_PREFIX={prefix}", "-P",
                          os.path.join(packaging_build, "cmake_install.cmake")],
                         env=env, capture_output=True, text=True)
    if run.returncode != 0:
        fail(f"the install for {prefix} failed: {run.stdout}{run.stderr}")


def read(path):
    with open(path) as f:
        return f.read()


def unit_value(text, key):
    values = re.findall(rf"^{key}=(.*)$", text, re.M)
    if len(values) != 1:
        fail(f"{key}= stands {len(values)} times in the unit")
    return values[0]


def verify(unit_path, user, runtime):
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime)
    command = ["systemd-analyze"] + (["--user"] if user else []) + ["verify", "--man=no", unit_path]
    run = subprocess.run(command, env=env, capture_output=True, text=True)
    said = (run.stdout + run.stderr).strip()
    if run.returncode != 0 or said:
        fail(f"systemd-analyze verify {os.path.basename(unit_path)}: {said or run.returncode}")
    ok(f"systemd-analyze verify {os.path.basename(unit_path)}: nothing to say")


shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
runtime = os.path.join(work, "run")
os.makedirs(runtime, mode=0o700)

# --- where the install puts them -------------------------------------------------------------
root = os.path.join(work, "root")
install("/usr", root)
expected = ["usr/lib/systemd/system/velmar@.service", "usr/lib/systemd/user/velmar.service",
            "etc/velmar/ttyUSB0.conf", "usr/share/doc/velmar/examples/velmar.conf"]
for path in expected:
    if not os.path.isfile(os.path.join(root, path)):
        fail(f"the install for /usr made no {path}")
system_unit = read(os.path.join(root, expected[0]))
user_unit = read(os.path.join(root, expected[1]))
port_conf = read(os.path.join(root, expected[2]))
user_conf = read(os.path.join(root, expected[3]))
exec_start = unit_value(system_unit, "ExecStart")
if not exec_start.startswith("/usr/bin/velmar "):
    fail(f"the system unit starts {exec_start}")
ok("an install for /usr: system and user unit, /etc/velmar/ttyUSB0.conf, the example conf")

# An edited conf survives a second install.
edited = os.path.join(root, expected[2])
with open(edited, "a") as f:
    f.write("VELMAR_OPTIONS=/dec=6\n")
install("/usr", root)
if not read(edited).endswith("VELMAR_OPTIONS=/dec=6\n"):
    fail("a second install replaced the edited /etc/velmar/ttyUSB0.conf")
ok("a second install keeps the edited conf")

home = os.path.join(work, "home")
local = os.path.join(home, ".local")
install(local, None)
local_unit = os.path.join(local, "share/systemd/user/velmar.service")
if not os.path.isfile(local_unit):
    fail("an install for ~/.local made no share/systemd/user/velmar.service")
if os.path.exists(os.path.join(local, "lib/systemd/system")) or os.path.exists(os.path.join(local, "etc")):
    fail("an install for ~/.local made system pieces")
if not unit_value(read(local_unit), "ExecStart").startswith(os.path.join(local, "bin/velmar") + " "):
    fail(f"the ~/.local unit starts {unit_value(read(local_unit), 'ExecStart')}")
paths = subprocess.run(["systemd-analyze", "--user", "unit-paths"], capture_output=True, text=True,
                       env=dict(os.environ, HOME=home, XDG_RUNTIME_DIR=runtime,
                                XDG_CONFIG_HOME=os.path.join(home, ".config"),
                                XDG_DATA_HOME=os.path.join(home, ".local/share"))).stdout.split()
if os.path.dirname(local_unit) not in paths:
    fail(f"the user's systemd does not look in {os.path.dirname(local_unit)}: {paths}")
ok(f"an install for ~/.local: the user unit where the user's systemd looks, starting {local}/bin/velmar")

# --- systemd's verdict -----------------------------------------------------------------------
# verify wants the program to be there: the installed units, but for the program's path.
units = os.path.join(work, "units")
os.makedirs(units)
instance = os.path.join(units, "velmar@ttyUSB0.service")
with open(instance, "w") as f:
    f.write(system_unit.replace("ExecStart=/usr/bin/velmar ", f"ExecStart={velmar} "))
user = os.path.join(units, "velmar.service")
with open(user, "w") as f:
    f.write(user_unit.replace("ExecStart=/usr/bin/velmar ", f"ExecStart={velmar} "))
verify(instance, False, runtime)
verify(user, True, runtime)
security = subprocess.run(["systemd-analyze", "security", "--offline=true", "--threshold=30", instance],
                          capture_output=True, text=True)
exposure = re.search(r"Overall exposure level for \S+: ([0-9.]+)", security.stdout)
if security.returncode != 0 or not exposure:
    fail(f"the system unit's exposure is above 3.0: {security.stdout[-300:]}{security.stderr}")
ok(f"the system unit's exposure: {exposure.group(1)}")
for key, value in [("Type", "notify"), ("User", "velmar"), ("SupplementaryGroups", "dialout"),
                   ("StateDirectory", "velmar/%i"), ("RuntimeDirectory", "velmar"),
                   ("RuntimeDirectoryMode", "0700"), ("EnvironmentFile", "-/etc/velmar/%i.conf"),
                   ("Restart", "on-failure"), ("DevicePolicy", "closed"), ("DeviceAllow", "/dev/%I rw"),
                   ("SystemCallFilter", "@system-service adjtimex clock_adjtime"), ("CapabilityBoundingSet", "")]:
    if unit_value(system_unit, key) != value:
        fail(f"the system unit has {key}={unit_value(system_unit, key)}, not {value}")
# The system unit waits for the clock to be set and lives with its adapter's device unit.
for line in ["Wants=time-sync.target", "After=time-sync.target", "BindsTo=dev-%i.device", "After=dev-%i.device",
             "WantedBy=multi-user.target dev-%i.device"]:
    if not re.search(rf"^{re.escape(line)}$", system_unit, re.M):
        fail(f"the system unit lacks {line}")
for name, unit in [("system", system_unit), ("user", user_unit)]:
    if unit_value(unit, "StartLimitIntervalSec") != "0":
        fail(f"the {name} unit gives up after systemd's start limit: a crash loop stops the station for good")
if not re.match(r"^[0-9]+$", unit_value(system_unit, "WatchdogSec")):
    fail("the system unit keeps no watchdog")
ok("the system unit: notify with a watchdog, user velmar in dialout, its folders, its conf, its device")

# --- the options' files ----------------------------------------------------------------------
help_text = subprocess.run([velmar, "--help"], capture_output=True, text=True).stdout
# The port is the instance's device, or the user conf's VELMAR_PORT.
listed = set(re.findall(r"^  /([a-z_]+)", help_text, re.M)) - {"fs", "quit", "port"}
if not re.search(r"^#VELMAR_PORT=/dev/", user_conf, re.M):
    fail("the example velmar.conf does not show VELMAR_PORT")
for name, conf in [("/etc/velmar/ttyUSB0.conf", port_conf), ("the example velmar.conf", user_conf)]:
    commented = set(re.findall(r"^#   /([a-z_]+)", conf, re.M))
    if commented != listed:
        fail(f"{name} comments {sorted(commented)}, --help lists {sorted(listed)}")
ok(f"both confs comment every option of --help: {' '.join(sorted(listed))}")


def environment_value(conf, name):
    """The value of an uncommented NAME= line, as systemd reads an environment file whose value
    is one quoted word (or plain words)."""
    line = re.search(rf"^{name}=(.*)$", conf, re.M)
    if not line:
        fail(f"no {name}= line")
    words = shlex.split(line.group(1))
    return " ".join(words)


def exec_words(exec_line, instance_name, options):
    """ExecStart's words: %I the instance, $VELMAR_OPTIONS split with quotes respected."""
    words = []
    for word in shlex.split(exec_line):
        if word == "$VELMAR_OPTIONS":
            words.extend(shlex.split(options))
        else:
            words.append(word.replace("%I", instance_name))
    return words


def startup_settings(arguments, folder):
    """What velmar's start-up text says of its settings: every line but the command line and
    the socket's."""
    os.makedirs(folder)
    out_path = os.path.join(folder, "startup.out")
    with open(out_path, "w") as out, open(os.path.join(folder, "startup.err"), "w") as err:
        process = subprocess.Popen([velmar] + arguments[1:], cwd=folder, stdout=out, stderr=err)
    try:
        deadline = time.monotonic() + 20
        while "Second starts for" not in read(out_path):
            if time.monotonic() > deadline or process.poll() is not None:
                fail(f"velmar {arguments[1:]} wrote no start-up text: {read(out_path)}")
            time.sleep(0.1)
    finally:
        process.send_signal(signal.SIGTERM)
        process.wait(timeout=20)
    return [line for line in read(out_path).splitlines()
            if not line.startswith("Cmd line:") and not line.startswith("Second starts for")]


example = re.search(r"^#(VELMAR_OPTIONS=.*)$", port_conf, re.M)
if not example:
    fail("/etc/velmar/ttyUSB0.conf shows no example VELMAR_OPTIONS line")
port_name = f"velmar-units-test-{os.getpid()}"
port = f"/dev/{port_name}"
options = environment_value(example.group(1), "VELMAR_OPTIONS")
from_conf = startup_settings(exec_words(exec_start, port_name, options), os.path.join(work, "conf-run"))
typed = ["velmar", "/log=events.log", "/dec=6", "/fc=500", "/dt=5", "/minsize=4k", "/maxsize=64k",
         "/of=run 1.dat", f"/port={port}"]
by_hand = startup_settings(typed, os.path.join(work, "typed-run"))
if from_conf != by_hand:
    fail("the example conf gives other settings than its command line:\n" + "\n".join(from_conf) +
         "\n---\n" + "\n".join(by_hand))
if not any('"run 1.dat"' in line for line in from_conf):
    fail(f"the output file with a blank did not stay one value: {from_conf}")
ok("the example conf gives the settings of: " + " ".join(shlex.quote(w) for w in typed[1:]))

# A shell's tricks in a value are no more than characters of that value: in a shell, this one
# would send velmar's output into the marker file, and run a command that makes it.
# (Names without "/", which the option parser reads as the next option's start.)
trick = "run.dat>injected;touch`injected`|touch&touch<injected"
marker = os.path.join(work, "trick-run", "injected")
options = environment_value(f"VELMAR_OPTIONS='/of={trick}'", "VELMAR_OPTIONS")
tricked = startup_settings(exec_words(exec_start, port_name, options), os.path.join(work, "trick-run"))
if os.path.exists(marker):
    fail("a value in the conf ran a command or redirected velmar's output")
if not any(f'Output file: "{trick}"' in line for line in tricked):
    fail(f"the value did not stay the output file's name: {tricked}")
ok("a shell's redirections and commands in a value stay characters of the output file's name")
