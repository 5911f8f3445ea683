/*
 * Looks at a start path that gave no pictures, sorts what it finds into one of five reasons and
 * puts that reason into words. A path that is a folder has its entries' names scanned; a plain
 * file of a format asked for is explained by the folder that holds it. Names alone decide what
 * counts as a picture here.
 */
#include "catalogue/empty_start.hpp"

#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "support/gref.hpp"
#include "support/printable.hpp"

namespace vitrine {

namespace {

// Gathers only formats outside `asked`, so a folder whose pictures are all of formats asked for
// ends as no_pictures, just like one without pictures.
EmptyStartReason folder_reason(const std::string& folder, FormatSet asked) {
  GError* raw_error = nullptr;
  GDir* opened = g_dir_open(folder.c_str(), 0, &raw_error);
  const GErrorPtr error(raw_error);
  if (!opened) {
    // Only a folder that is not there counts as missing; every other failure to open it becomes
    // no_permission.
    if (error && error->domain == G_FILE_ERROR && error->code == G_FILE_ERROR_NOENT)
      return {EmptyStart::missing, {}};
    return {EmptyStart::no_permission, {}};
  }
  const std::unique_ptr<GDir, decltype(&g_dir_close)> dir(opened, g_dir_close);
  std::uint8_t found = 0;
  while (const char* name = g_dir_read_name(dir.get())) {
    const std::optional<PictureFormat> format = format_of_name(name);
    if (format && !asked.has(*format)) found |= FormatSet{*format}.byte();
  }
  if (found == 0) return {EmptyStart::no_pictures, {}};
  return {EmptyStart::formats_not_asked, FormatSet::from_byte(found).value_or(FormatSet{})};
}

}  // namespace

EmptyStartReason why_start_is_empty(const std::string& start_path, const ScanSettings& settings) {
  if (start_path.empty()) return {EmptyStart::missing, {}};
  GStatBuf status;
  if (g_stat(start_path.c_str(), &status) != 0) {
    // stat follows links, so a dangling one fails with ENOENT and counts as missing.
    return {errno == EACCES ? EmptyStart::no_permission : EmptyStart::missing, {}};
  }
  if (S_ISDIR(status.st_mode)) return folder_reason(start_path, settings.formats);
  const std::optional<PictureFormat> format = format_of_name(start_path);
  if (!S_ISREG(status.st_mode) || !format) return {EmptyStart::not_a_picture, {}};
  if (!settings.formats.has(*format)) return {EmptyStart::formats_not_asked, FormatSet{*format}};
  // A picture of a format asked for whose folder gave nothing: the folder is the fault.
  GCharPtr parent(g_path_get_dirname(start_path.c_str()));
  const EmptyStartReason reason = folder_reason(parent.get(), settings.formats);
  // With no unasked format in the folder either, the answer falls back on the start file itself.
  return reason.why == EmptyStart::no_pictures ? EmptyStartReason{EmptyStart::not_a_picture, {}}
                                               : reason;
}

std::string empty_start_text(const EmptyStartReason& reason, const std::string& start_path,
                             FormatSet asked) {
  const std::string name = printable_name(start_path);
  switch (reason.why) {
    case EmptyStart::missing:
      return "No such folder or picture: " + name;
    case EmptyStart::not_a_picture:
      return "Not a folder or a picture: " + name;
    case EmptyStart::no_permission:
      return "No permission to read " + name;
    case EmptyStart::no_pictures:
      return "No pictures in " + name;
    case EmptyStart::formats_not_asked: {
      // Joins both sets bit by bit, so the suggested option keeps the formats already asked for:
      // bytes 1 and 4 give 5.
      const auto both = static_cast<std::uint8_t>(asked.byte() | reason.found_formats.byte());
      const FormatSet wider = FormatSet::from_byte(both).value_or(FormatSet::all());
      return "Only " + format_names(reason.found_formats) + " pictures in " + name +
             ", a format not asked for: show them with --formats=" + format_names(wider);
    }
  }
  // Reached only if `why` holds none of the enumerators, since each case returns.
  return "No pictures in " + name;
}

}  // namespace vitrine
