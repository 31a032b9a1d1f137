#!/usr/bin/python3
# Runs a command with transparent huge pages turned off for its process
# (prctl PR_SET_THP_DISABLE, kept across exec and inherited by children),
# so that one program can be timed with huge pages on and off:
#
#     bench/pages/no-huge-pages.py build/Release/kel x.kel
import ctypes
import os
import sys

PR_SET_THP_DISABLE = 41
libc = ctypes.CDLL(None, use_errno=True)
if libc.prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) != 0:
    sys.exit("prctl(PR_SET_THP_DISABLE): " + os.strerror(ctypes.get_errno()))
os.execvp(sys.argv[1], sys.argv[1:])
