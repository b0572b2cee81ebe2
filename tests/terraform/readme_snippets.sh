#!/usr/bin/env bash
# Writes the HCL snippets of a Markdown file (its ```hcl and ```terraform
# fenced blocks), each as it stands: CLI configuration snippets (those holding
# provider_installation) as OUT_DIR/cli-N.tfrc, configuration snippets as
# OUT_DIR/config-N.tf, N counting every snippet from 1 in the file's order.
# Usage: readme_snippets.sh MARKDOWN_FILE OUT_DIR
set -euo pipefail
markdown=$1
out=$2
mkdir -p "$out"
awk -v out="$out" '
  function flush(kind) {
    kind = text ~ /(^|\n)[ \t]*provider_installation[ \t]*\{/ ? "cli-" n ".tfrc" : "config-" n ".tf"
    printf "%s", text > (out "/" kind)
    close(out "/" kind)
  }
  !inside && /^```(hcl|terraform)[ \t]*$/ { inside = 1; n++; text = ""; next }
  inside && /^```[ \t]*$/ { flush(); inside = 0; next }
  inside { text = text $0 "\n" }
  END { if (inside) { print "unclosed snippet " n " in " FILENAME > "/dev/stderr"; exit 1 } }
' "$markdown"
