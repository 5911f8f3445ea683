# Helpers shared by the install checks; sourced, not run.

# Stops the check with a message naming what went wrong.
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# Fails unless the command is on the PATH; names the Debian package that brings it.
need_tool() {
  command -v "$1" >/dev/null || fail "$1 is missing (Debian package $2; scripts/setup.sh --test installs it)"
}

# Prints "WIDTHxHEIGHT" of a PNG file, read from its header chunk; fails when the file
# is not a PNG.
png_size() {
  local bytes
  read -r -a bytes < <(od -An -v -tu1 -N24 "$1" | tr -s ' \n' ' ')
  ((${#bytes[@]} == 24)) || fail "$1 is shorter than a PNG header"
  local signature="${bytes[*]:0:8}"
  [[ "$signature" == "137 80 78 71 13 10 26 10" ]] || fail "$1 is not a PNG file"
  [[ "${bytes[*]:12:4}" == "73 72 68 82" ]] || fail "$1 does not begin with its IHDR chunk"
  local width=$(((bytes[16] << 24) | (bytes[17] << 16) | (bytes[18] << 8) | bytes[19]))
  local height=$(((bytes[20] << 24) | (bytes[21] << 16) | (bytes[22] << 8) | bytes[23]))
  echo "${width}x${height}"
}

# The sizes of the fixed-size icons in the desktop's icon theme.
icon_sizes=(16 32 48 64 128 256)
app_id=io.github.vitrine.Vitrine
