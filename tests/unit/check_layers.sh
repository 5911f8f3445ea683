#!/usr/bin/env bash
# Checks the layering of the source folders given as the first argument (src/): a file may
# include headers of its own folder and of folders in lower layers only, and only app/ may
# include the toolkit (GTK or GDK); and no two modules (a header with its source file)
# include each other. Prints every offending line and fails if there is one.
set -euo pipefail
src=${1:?usage: check_layers.sh SRC_FOLDER}

declare -A rank=([support]=0 [catalogue]=1 [picture]=1 [placement]=2 [helper]=2 [controls]=3 [app]=4)
status=0
while IFS= read -r -d '' file; do
  relative=${file#"$src"/}
  folder=${relative%%/*}
  if [[ -z ${rank[$folder]+set} ]]; then
    echo "$relative: folder '$folder' has no place in the layers"
    status=1
    continue
  fi
  while IFS= read -r line; do
    number=${line%%:*}
    text=${line#*:}
    if [[ $text =~ ^#include\ \"([a-z_]+)/ ]]; then
      target=${BASH_REMATCH[1]}
      if [[ -z ${rank[$target]+set} ]]; then
        echo "$relative:$number: includes unknown folder '$target'"
        status=1
      elif [[ $target != "$folder" ]] && ((rank[$target] >= rank[$folder])); then
        echo "$relative:$number: $folder/ may not include $target/"
        status=1
      fi
    elif [[ $text =~ ^#include\ \<(gtk|gdk)/ && $folder != app ]]; then
      echo "$relative:$number: only app/ may include the toolkit"
      status=1
    fi
  done < <(grep -n '^#include' "$file" || true)
done < <(find "$src" -type f \( -name '*.hpp' -o -name '*.cpp' \) -print0)

# Which modules each module includes, by "module|included".
declare -A uses=()
while IFS= read -r -d '' file; do
  module=${file#"$src"/}
  module=${module%.*}
  while IFS= read -r included; do
    included=${included%.*}
    [[ $included != "$module" ]] && uses["$module|$included"]=1
  done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
done < <(find "$src" -type f \( -name '*.hpp' -o -name '*.cpp' \) -print0)
for pair in "${!uses[@]}"; do
  module=${pair%%|*}
  included=${pair#*|}
  if [[ -n ${uses["$included|$module"]+set} && $module < $included ]]; then
    echo "$module and $included include each other"
    status=1
  fi
done
exit $status
