/*
 * Each function returns one macro from formix_version.h, so all front ends show one version.
 */
#include "engine/version.h"

#include "formix_version.h"

int FormixVersionMajor() { return FORMIX_VERSION_MAJOR; }

int FormixVersionMinor() { return FORMIX_VERSION_MINOR; }

const char* FormixVersionText() { return FORMIX_VERSION_TEXT; }

const char* FormixSourceDate() { return FORMIX_SOURCE_DATE; }
