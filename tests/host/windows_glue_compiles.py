#!/usr/bin/env python3
"""Compiles the Windows-only Qt glue with mingw-w64 against Qt's headers, checking it without
building it: no Qt for Windows can be installed here, so nothing else ever compiles these files
on Linux. Each file is compiled with the flags the build uses for a Linux file of the same
target, told that it is Windows.
    windows_glue_compiles.py <source folder> <build folder>"""
import json
import shlex
import subprocess
import sys

source, build = sys.argv[1], sys.argv[2]
# Windows file -> a file of the same target whose flags it takes.
GLUE = {
    "host/host_platform_win.cpp": "host/main.cpp",
    "app/core/platform_win.cpp": "app/core/platform_desktop.cpp",
    "app/data/file_lock.cpp": "app/data/instance_lock.cpp",
    "app/data/safe_file_win.cpp": "app/data/safe_file.cpp",
    # The modules' entry points and the executable that loads them, as Windows builds them.
    "host/main.cpp": "host/main.cpp",
    "app/shell/program_entry.cpp": "app/shell/program_entry.cpp",
}
compiler = "x86_64-w64-mingw32-g++-posix"

with open(f"{build}/compile_commands.json", encoding="utf-8") as f:
    commands = {entry["file"]: entry for entry in json.load(f)}

failed = False
for glue, sibling in GLUE.items():
    entry = commands.get(f"{source}/{sibling}")
    if not entry:
        sys.exit(f"no compile command for {sibling}: configure with CMAKE_EXPORT_COMPILE_COMMANDS")
    args = shlex.split(entry["command"])[1:]
    kept = []
    skip = False
    for i, arg in enumerate(args):
        if skip:
            skip = False
            continue
        following = args[i + 1] if i + 1 < len(args) else ""
        if arg in ("-o", "-c") or (arg == "-isystem" and "mkspecs/linux" in following):
            skip = True
            continue
        if arg in ("-fPIC", "-fPIE", "-g") or "mkspecs/linux" in arg:
            continue
        kept.append(arg)
    command = [compiler, *kept, "-fsyntax-only", "-Werror",
               # Qt's Linux headers declare some functions twice for a DLL build.
               "-Wno-attributes",
               "-DUNICODE", "-D_UNICODE", "-DWIN32_LEAN_AND_MEAN", "-DNOMINMAX",
               f"-I{source}/host", f"-I{source}/host/win32", f"{source}/{glue}"]
    result = subprocess.run(command, cwd=entry["directory"], capture_output=True, text=True)
    if result.returncode != 0:
        failed = True
        print(f"FAIL: {glue}\n{result.stderr}")
    else:
        print(f"{glue}: compiles")
sys.exit(1 if failed else 0)
