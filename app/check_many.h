// The check of several maps: a verdict line for each, then the counts.
#pragma once

#include "app/console.h"
#include "app/options.h"
#include "host/host.h"

namespace nudgit {

// True when a check's name is several maps: more than one word, or a
// wildcard (* or ?) in the last component of its one word, and the name
// as one is no plain file (a name with spaces still names one map). A
// first word beginning with "-" is left to the check of one map, which
// takes it for a mistyped option.
bool several_maps(host::Host& host, const Invocation& invocation);

// Checks each map of the invocation's name, one word at a time, a word
// with a wildcard standing for the plain files of its folder that match
// it, in byte order. A map with a long name is checked through its alias.
// Writes one line for each map, "NAME: " and the verdict with its reason or
// what stopped its check, its control bytes spelled out, each map's report
// before it with --verbose, then the counts. Returns the worst exit status: the first failure's
// number, else 1 where one map advises against the fix, else 2 where one gave no evidence either
// way, else 0.
int check_many(host::Host& host, const Invocation& invocation, Console& console);

}  // namespace nudgit
