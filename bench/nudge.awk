# The same fix as nudgit, in plain awk, to compare speeds with: reads a CR LF
# map, writes to standard output the marker line, an empty line and every
# line of the map, with the origins of the five item classes moved, and
# reports the count on standard error. Whole-line rules as nudgit's scan:
# an entity opens on a top-level line that trims to "{", a brush on "{",
# and "}" closes the brush or the entity. No range checks, no number forms
# beyond what awk reads: a baseline, not a replacement.
#
#   awk -f nudge.awk file.map > out.map && mv out.map file.map
BEGIN {
  marker = "//entities fixed using Nudgit 1.0"
  offset_of["item_cells"] = -16
  offset_of["item_rockets"] = -8
  offset_of["item_shells"] = -16
  offset_of["item_spikes"] = -16
  offset_of["item_health"] = -16
  printf "%s\r\n\r\n", marker
}

{ sub(/\r$/, "") }

!in_entity {
  printf "%s\r\n", $0
  if ($0 == marker) {
    print "map already fixed, exiting" > "/dev/stderr"
    refused = 1
    exit 1
  }
  trimmed = $0
  gsub(/^ +| +$/, "", trimmed)
  if (trimmed == "{") in_entity = 1
  next
}

$0 == "{" { in_brush = 1; printf "{\r\n"; next }

$0 == "}" {
  if (in_brush) in_brush = 0
  else in_entity = 0
  offset = 0
  printf "}\r\n"
  next
}

{
  key = $0
  sub(/ .*/, "", key)
  gsub(/"/, "", key)
  if (key == "classname") {
    value = $0
    sub(/^[^ ]* /, "", value)
    gsub(/"/, "", value)
    if (value in offset_of) {
      offset = offset_of[value]
      count++
    }
  } else if (key == "origin" && offset != 0) {
    value = $0
    sub(/^[^ ]* /, "", value)
    gsub(/"/, "", value)
    split(value, part, " ")
    printf "\"origin\" \"%d %d %d\"\r\n", part[1] + offset, part[2] + offset, part[3]
    next
  }
  printf "%s\r\n", $0
}

END { if (!refused) printf "fixed %d entities\n", count > "/dev/stderr" }
