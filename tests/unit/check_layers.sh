#!/usr/bin/env bash
# Checks the layering of the source folders given as the first argument (src/): a file may
# include headers of its own folder and of folders in lower layers only, and only app/ may
# include the toolkit (GTK or GDK); and no two modules (a header with its source file)
# include each other. A folder is ranked by the nearest of its own and its parents' folders
# that has a rank: picture/codecs/jpeg/ is in picture/codecs/, and picture/ itself (what the
# show sees of a picture) sits below the rooms that make pictures. Prints every offending
# line and fails if there is one.
set -euo pipefail
src=${1:?usage: check_layers.sh SRC_FOLDER}

declare -A rank=([support]=0 [catalogue]=1 [picture]=1 [picture/pixels]=2 [picture/codecs]=3
                 [picture/codecs/extra]=4 [picture/confined]=4 [picture/loading]=5
                 [placement]=6 [helper]=6 [controls]=7 [wall]=8 [app]=9)

# The ranked folder that `folder` (a path below src/, such as picture/codecs/jpeg) is in;
# empty when none.
room_of() {
  local folder=$1
  while [[ -n $folder ]]; do
    if [[ -n ${rank[$folder]+set} ]]; then
      echo "$folder"
      return
    fi
    [[ $folder == */* ]] && folder=${folder%/*} || folder=
  done
}
status=0
while IFS= read -r -d '' file; do
  relative=${file#"$src"/}
  folder=$(room_of "$(dirname "$relative")")
  if [[ -z $folder ]]; then
    echo "$relative: folder '$(dirname "$relative")' has no place in the layers"
    status=1
    continue
  fi
  while IFS= read -r line; do
    number=${line%%:*}
    text=${line#*:}
    if [[ $text =~ ^#include\ \"([a-z_/]+)/[a-z_]+\.[a-z]+\" ]]; then
      target=$(room_of "${BASH_REMATCH[1]}")
      if [[ -z $target ]]; then
        echo "$relative:$number: includes unknown folder '${BASH_REMATCH[1]}'"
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
