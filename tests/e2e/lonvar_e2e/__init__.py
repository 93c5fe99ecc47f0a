"""Harness of the end-to-end tests: lonvar.exe under Wine, driven as a person drives it."""
