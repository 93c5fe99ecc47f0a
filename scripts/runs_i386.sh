#!/usr/bin/env bash
# Exits 0 when this machine runs 32-bit (i386) Linux programs, 1 when its kernel refuses
# them. Some kernels are built without 32-bit support (or have it switched off): there
# every i386 program, Debian's 32-bit Wine loader among them, fails with "Exec format
# error". The only certain test is to run one, so this writes the smallest i386 program
# (an ELF header, one program header, and exit(0) through int 0x80) and runs it. It needs
# no 32-bit library and no i386 architecture in dpkg, so it can be asked before either.
#
# Usage: runs_i386.sh [RUNNER...]   RUNNER, if given, runs the probe (a test gives
# qemu-i386 to imitate a machine that runs it).
set -u
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
probe=$dir/i386-probe
# ELF header: 32-bit, little-endian, executable, i386, entry 0x08048054.
elf_header='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00'
elf_header+='\x02\x00\x03\x00\x01\x00\x00\x00\x54\x80\x04\x08\x34\x00\x00\x00'
elf_header+='\x00\x00\x00\x00\x00\x00\x00\x00\x34\x00\x20\x00\x01\x00\x00\x00\x00\x00\x00\x00'
# Program header: load the file's 96 bytes at 0x08048000, readable and executable.
program_header='\x01\x00\x00\x00\x00\x00\x00\x00\x00\x80\x04\x08\x00\x80\x04\x08'
program_header+='\x60\x00\x00\x00\x60\x00\x00\x00\x05\x00\x00\x00\x00\x10\x00\x00'
# mov eax, 1 (exit); xor ebx, ebx (status 0); int 0x80; then padding to 96 bytes.
code='\xb8\x01\x00\x00\x00\x31\xdb\xcd\x80\x90\x90\x90'
printf "$elf_header$program_header$code" >"$probe"
chmod +x "$probe"
"$@" "$probe" 2>/dev/null || exit 1
