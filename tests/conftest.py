"""Loads the shared pytest plugin, tests/e2e/harness.py, for every Python test module under tests/."""

import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "e2e"))

from harness import *  # noqa: E402,F401,F403
