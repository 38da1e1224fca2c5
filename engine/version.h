// The version every front end shows: formix --version, the frei0r
// plug-in's information, the manual page.
#pragma once

// The release's two numbers: 5 and 0 for 5.0.
int FormixVersionMajor();
int FormixVersionMinor();

// "5.0 (6f46936)": the release, and the git description of the checkout
// it was built from ("-dirty" when it had changes); the release alone when
// built from a source without history.
const char* FormixVersionText();

// The day of the last commit ("2026-12-13"), or empty without history.
const char* FormixSourceDate();
