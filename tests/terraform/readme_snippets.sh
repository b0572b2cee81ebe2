#!/usr/bin/env bash
# Writes the snippets of a Markdown file, each as it stands: its ```hcl and
# ```terraform fenced blocks as CLI configuration (those holding
# provider_installation) OUT_DIR/cli-N.tfrc or configuration OUT_DIR/config-N.tf;
# its ```sh blocks as OUT_DIR/sh-N.sh and its ```bat blocks as OUT_DIR/bat-N.bat
# (the commands of install steps). N counts every snippet of these kinds from 1
# in the file's order. A fence indented in a list item is taken with its
# indentation removed from every line.
# Usage: readme_snippets.sh MARKDOWN_FILE OUT_DIR
set -euo pipefail
markdown=$1
out=$2
mkdir -p "$out"
awk -v out="$out" '
  function flush(kind) {
    if (lang == "sh") kind = "sh-" n ".sh"
    else if (lang == "bat") kind = "bat-" n ".bat"
    else kind = text ~ /(^|\n)[ \t]*provider_installation[ \t]*\{/ ? "cli-" n ".tfrc" : "config-" n ".tf"
    printf "%s", text > (out "/" kind)
    close(out "/" kind)
  }
  !inside && /^ *```(hcl|terraform|sh|bat)[ \t]*$/ {
    inside = 1; n++; text = ""
    indent = match($0, /```/) - 1
    lang = substr($0, indent + 4); sub(/[ \t]*$/, "", lang); next
  }
  inside && /^ *```[ \t]*$/ { flush(); inside = 0; next }
  inside {
    line = $0
    for (i = 0; i < indent && substr(line, 1, 1) == " "; i++) line = substr(line, 2)
    text = text line "\n"
  }
  END { if (inside) { print "unclosed snippet " n " in " FILENAME > "/dev/stderr"; exit 1 } }
' "$markdown"
