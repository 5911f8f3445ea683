/*
 * Checks the schedule file format from text to the rule that holds at a moment. Texts go through
 * parse_schedule, or through read_schedule for files on disk, and come back either as rules in
 * file order or as a list of errors, which the tests compare word for word. The later tests pass
 * parsed schedules to rule_at with a weekday and a minute, and use local_minute to get these from
 * Unix time in a zone. Days count from Monday as 0 and minutes from midnight, in the rules and in
 * the moments alike.
 */
#include "controls/schedule.hpp"

#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>

#include "support/gref.hpp"

namespace vitrine {

// GoogleTest finds PrintTo through the namespace of its argument's type, so both overloads stand
// in vitrine itself; inside the unnamed namespace below they would not be found, and a failed
// comparison would not print in this form.
void PrintTo(const ScheduleRule& rule, std::ostream* out) {
  *out << "[" << rule.name << "] line " << rule.line << " days ";
  // One character a day from Monday on: Monday to Friday prints as xxxxx--.
  for (bool day : rule.days) *out << (day ? 'x' : '-');
  *out << " " << rule.from_minute << "-" << rule.to_minute;
  // Show and Screens are printed only when the rule gives them, so a missing Screens can be told
  // from an explicit off.
  if (rule.show) *out << " show " << *rule.show;
  if (rule.screens_on) *out << " screens " << (*rule.screens_on ? "on" : "off");
}

void PrintTo(const LocalMinute& moment, std::ostream* out) {
  *out << "day " << moment.weekday << " minute " << moment.minute;
}

namespace {

constexpr std::array<bool, 7> every_day{true, true, true, true, true, true, true};
constexpr std::array<bool, 7> weekdays{true, true, true, true, true, false, false};

// Gives minutes since midnight, the unit of from_minute and to_minute: at(22, 30) is 1350. at(24,
// 0) would be 1440, the end of the day, which is a different value from at(0, 0).
constexpr int at(int hours, int minutes) {
  return hours * 60 + minutes;
}

// The rules of `text`, read from a file in /srv/signage; none when it has errors.
std::vector<ScheduleRule> rules_of(std::string_view text) {
  Expected<Schedule, ScheduleErrors> schedule = parse_schedule("shop.ini", text, "/srv/signage");
  if (!schedule) {
    // Each error becomes a failure of its own, so a text that unexpectedly fails to parse shows
    // all its problems in one run.
    for (const std::string& error : schedule.error()) ADD_FAILURE() << error;
    return {};
  }
  return schedule->rules;
}

// The errors of `text` as the file night.ini.
ScheduleErrors errors_of(std::string_view text) {
  Expected<Schedule, ScheduleErrors> schedule = parse_schedule("night.ini", text, "/srv/signage");
  // An empty list means that the text parsed, so a test can expect {} for a text without errors.
  if (schedule) return {};
  return schedule.error();
}

TEST(Schedule, ReadsTheRulesOfAFile) {
  const auto rules = rules_of(
      "# The shop's screens\n"
      "[Mornings]\n"
      "Days=Mon;Tue;Wed;Thu;Fri\n"
      "From=08:00\n"
      "To=12:00\n"
      "Show=/srv/pictures/morning\n"
      "\n"
      "[Night]\n"
      "From=22:00\n"
      "To=07:00\n"
      "Screens=off\n");
  const std::vector<ScheduleRule> expected{
      {"Mornings", 2, weekdays, at(8, 0), at(12, 0), "/srv/pictures/morning", std::nullopt},
      {"Night", 8, every_day, at(22, 0), at(7, 0), std::nullopt, false},
  };
  EXPECT_EQ(rules, expected);
}

TEST(Schedule, ReadsEachFormOfTheValues) {
  struct Case {
    const char* lines;  // after the group's header
    ScheduleRule rule;  // the group is [Rule] on line 1
  };
  // Fills in the name and the line that the cases share, so each case gives only what its lines
  // decide. An empty {} stands for a Show or Screens that the text leaves out.
  const auto rule = [](std::array<bool, 7> days, int from, int to, std::optional<std::string> show,
                       std::optional<bool> screens_on) {
    return ScheduleRule{"Rule", 1, days, from, to, std::move(show), screens_on};
  };
  const std::array<bool, 7> monday{true, false, false, false, false, false, false};
  const std::array<bool, 7> weekend{false, false, false, false, false, true, true};
  // A range that wraps round the end of the week: Friday, Saturday, Sunday and Monday, which are
  // the indices 4, 5, 6 and 0.
  const std::array<bool, 7> friday_to_monday{true, false, false, false, true, true, true};
  const std::array<bool, 7> wednesday_friday{false, false, true, false, true, false, false};
  const Case cases[] = {
      // Days: short and full names in any case, ranges, wrapping ranges, spaces, a last ";".
      {"Days=mon\nShow=/a", rule(monday, 0, 1440, "/a", {})},
      {"Days=SATURDAY;sunday\nShow=/a", rule(weekend, 0, 1440, "/a", {})},
      {"Days=Sat-Sun\nShow=/a", rule(weekend, 0, 1440, "/a", {})},
      {"Days=Fri-Mon\nShow=/a", rule(friday_to_monday, 0, 1440, "/a", {})},
      {"Days=Friday - Monday\nShow=/a", rule(friday_to_monday, 0, 1440, "/a", {})},
      {"Days=Mon-Fri\nShow=/a", rule(weekdays, 0, 1440, "/a", {})},
      {"Days= Wed ; Fri;\nShow=/a", rule(wednesday_friday, 0, 1440, "/a", {})},
      {"Days=Wed-Wed;Fri;Fri\nShow=/a", rule(wednesday_friday, 0, 1440, "/a", {})},
      // Times: one or two hour digits, the end of the day, spaces around "=" and after.
      {"From=8:05\nShow=/a", rule(every_day, at(8, 5), 1440, "/a", {})},
      {"To = 24:00 \nShow=/a", rule(every_day, 0, 1440, "/a", {})},
      {"From=23:59\nTo=0:00\nShow=/a", rule(every_day, at(23, 59), 0, "/a", {})},
      {"From=09:30\nTo=09:30\nShow=/a", rule(every_day, at(9, 30), at(9, 30), "/a", {})},
      {"To=00:01\nShow=/a", rule(every_day, 0, 1, "/a", {})},
      // Show: absolute, relative to the file's folder, tidied, a location, escapes.
      {"Show=pictures/shop", rule(every_day, 0, 1440, "/srv/signage/pictures/shop", {})},
      {"Show=./a/../b/", rule(every_day, 0, 1440, "/srv/signage/b", {})},
      {"Show=../shared", rule(every_day, 0, 1440, "/srv/shared", {})},
      {"Show=/srv//x/", rule(every_day, 0, 1440, "/srv/x", {})},
      {"Show=file:///srv/x", rule(every_day, 0, 1440, "/srv/x", {})},
      {"Show=sftp://host/dir", rule(every_day, 0, 1440, "sftp://host/dir", {})},
      {"Show=smb://nas/Pictures/Shop%20window",
       rule(every_day, 0, 1440, "smb://nas/Pictures/Shop%20window", {})},
      {"Show=/srv/a\\\\b\\sc", rule(every_day, 0, 1440, "/srv/a\\b c", {})},
      {"Show=/srv/été", rule(every_day, 0, 1440, "/srv/été", {})},
      // Screens, in any case; with Show or alone.
      {"Screens=off", rule(every_day, 0, 1440, {}, false)},
      {"Screens=ON", rule(every_day, 0, 1440, {}, true)},
      {"Screens=On\nShow=/a", rule(every_day, 0, 1440, "/a", true)},
  };
  for (const Case& c : cases) {
    const auto rules = rules_of(std::string("[Rule]\n") + c.lines + "\n");
    // Must stop the test when it fails, since the next line reads rules[0].
    ASSERT_EQ(rules.size(), 1u) << c.lines;
    EXPECT_EQ(rules[0], c.rule) << c.lines;
  }
}

TEST(Schedule, ReadsTheLinesAsTheKeyFileFormatDoes) {
  // Line feeds or carriage returns and line feeds, a byte order mark, spaces before the
  // lines and after headers, comments anywhere, no line feed at the end.
  const auto rules = rules_of(
      "\xef\xbb\xbf# Made on Windows\r\n"
      "\r\n"
      "   [Shop window]  \t\r\n"
      "\t# the window\r\n"
      "  Show\t=\t/srv/window\r\n"
      "[Counter]\n"
      "Screens=off");
  const std::vector<ScheduleRule> expected{
      {"Shop window", 3, every_day, 0, 1440, "/srv/window", std::nullopt},
      {"Counter", 6, every_day, 0, 1440, std::nullopt, false},
  };
  EXPECT_EQ(rules, expected);
  // A file without any group is valid and gives no rules; rules_of would report a failure here if
  // it were an error.
  EXPECT_EQ(rules_of("").size(), 0u);
  EXPECT_EQ(rules_of("# nothing yet\n\n").size(), 0u);
}

// A line whose problem is its own, after a good group: whether GLib's key file reads it, and
// the one error it gives.
TEST(Schedule, SaysWhatIsWrongWithALine) {
  struct Case {
    const char* line;
    // True beside an error means that the line is sound as key file syntax and the schedule
    // refuses what it says, such as an unknown key or a bad time. In this table the lines that
    // GLib refuses have an error too, so the schedule does not accept what a key file reader would
    // reject.
    bool key_file_reads;
    const char* error;  // null for none
  };
  // Key names must match in case, unlike the values: days=Mon is unknown while Days=mon is read.
  // An escaped semicolon does not separate days, so Days=Mon\;Tue is one item and is quoted
  // unescaped as Mon;Tue, whereas Show refuses the same escape. Quoted text is made fit for one
  // line of output: a vertical tab appears as \x0b, a tab as \t, and the long line is cut after 60
  // characters with an ellipsis.
  const Case cases[] = {
      {"Screens=of", true, "night.ini:3: \"of\" is not a Screens value: give off or on"},
      {"Screens=", true, "night.ini:3: \"\" is not a Screens value: give off or on"},
      {"To=25:00", true, "night.ini:3: \"25:00\" is not a time: give HH:MM, from 00:00 to 24:00"},
      {"To=24:01", true, "night.ini:3: \"24:01\" is not a time: give HH:MM, from 00:00 to 24:00"},
      {"To=12:60", true, "night.ini:3: \"12:60\" is not a time: give HH:MM, from 00:00 to 24:00"},
      {"To=8:5", true, "night.ini:3: \"8:5\" is not a time: give HH:MM, from 00:00 to 24:00"},
      {"To=008:00", true, "night.ini:3: \"008:00\" is not a time: give HH:MM, from 00:00 to 24:00"},
      {"To=8h00", true, "night.ini:3: \"8h00\" is not a time: give HH:MM, from 00:00 to 24:00"},
      {"To=+8:00", true, "night.ini:3: \"+8:00\" is not a time: give HH:MM, from 00:00 to 24:00"},
      {"From=", true, "night.ini:3: \"\" is not a time: give HH:MM, from 00:00 to 24:00"},
      {"From=24:00", true,
       "night.ini:3: \"24:00\" is the end of the day: a rule starts at 23:59 at the latest"},
      {"Days=Mon;Mondy", true,
       "night.ini:3: \"Mondy\" is not a day: give Mon to Sun or Monday to Sunday, or a range "
       "such as Mon-Fri; separate them with ;"},
      {"Days=Mon,Tue", true,
       "night.ini:3: \"Mon,Tue\" is not a day: give Mon to Sun or Monday to Sunday, or a range "
       "such as Mon-Fri; separate them with ;"},
      {"Days=Mon-Fry", true,
       "night.ini:3: \"Mon-Fry\" is not a day: give Mon to Sun or Monday to Sunday, or a range "
       "such as Mon-Fri; separate them with ;"},
      {"Days=", true,
       "night.ini:3: Days names no day: give the days, or leave Days out for every day"},
      {"Days= ; ", true,
       "night.ini:3: Days names no day: give the days, or leave Days out for every day"},
      {"Show=", true, "night.ini:3: Show is empty: give a folder or a picture"},
      {"Show=C:\\pictures", true,
       "night.ini:3: \"\\p\" is not an escape: write \\\\ for a backslash"},
      {"Show=/srv/a\\", true,
       "night.ini:3: the value ends in a lone \\: write \\\\ for a backslash"},
      {"Show=/srv/a\\;b", true,
       "night.ini:3: \"\\;\" is not an escape: write \\\\ for a backslash"},
      {"Days=Mon\\;Tue", true,
       "night.ini:3: \"Mon;Tue\" is not a day: give Mon to Sun or Monday to Sunday, or a range "
       "such as Mon-Fri; separate them with ;"},
      {"Colour=red", true,
       "night.ini:3: unknown key \"Colour\": the keys are Days, From, To, Show and Screens"},
      {"days=Mon", true,
       "night.ini:3: unknown key \"days\": the keys are Days, From, To, Show and Screens"},
      {"Show[de]=/srv/bilder", true,
       "night.ini:3: unknown key \"Show[de]\": the keys are Days, From, To, Show and Screens"},
      {"Show[]=/srv", true,
       "night.ini:3: unknown key \"Show[]\": the keys are Days, From, To, Show and Screens"},
      {"Sh]ow=/srv", false,
       "night.ini:3: \"Sh]ow\" is not a key name: the keys are Days, From, To, Show and Screens"},
      {"Show [de]=/srv", false,
       "night.ini:3: \"Show [de]\" is not a key name: the keys are Days, From, To, Show and "
       "Screens"},
      {"Show[de]x=/srv", false,
       "night.ini:3: \"Show[de]x\" is not a key name: the keys are Days, From, To, Show and "
       "Screens"},
      {"Show[d e]=/srv", false,
       "night.ini:3: \"Show[d e]\" is not a key name: the keys are Days, From, To, Show and "
       "Screens"},
      {"=/srv", false,
       "night.ini:3: \"=/srv\" is not a [group] header, a Key=value line or a # comment"},
      {"Show /srv", false,
       "night.ini:3: \"Show /srv\" is not a [group] header, a Key=value line or a # comment"},
      {"[Other] # the other", false,
       "night.ini:3: \"[Other] # the other\" is not a [group] header, a Key=value line or a # "
       "comment"},
      {"\v", false,
       "night.ini:3: \"\\x0b\" is not a [group] header, a Key=value line or a # comment"},
      {"[]", false,
       "night.ini:3: \"[]\" is not a group header: a group's name is not empty and holds no [, ] "
       "or control characters"},
      {"[a\tb]", false,
       "night.ini:3: \"[a\\tb]\" is not a group header: a group's name is not empty and holds "
       "no [, ] or control characters"},
      {"[a[b]", false,
       "night.ini:3: \"[a[b]\" is not a group header: a group's name is not empty and holds no "
       "[, ] or control characters"},
      {"[Other]", true,
       "night.ini:3: [Other] neither shows anything nor turns the screens off or on: give Show "
       "or Screens"},
      {"Shop window with a very long line of text that is no key, and no group either", false,
       "night.ini:3: \"Shop window with a very long line of text that is no key, an…\" is not "
       "a [group] header, a Key=value line or a # comment"},
      {"\t  # a comment", true, nullptr},
      {"Show = /srv/x", true, nullptr},
      {"Days=Thursday-tuesday", true, nullptr},
  };
  for (const Case& c : cases) {
    // The group says what it does with a key other than the one tested.
    const std::string_view line = c.line;
    const std::string text = std::string("[Night]\n") +
                             (line.starts_with("Screens") ? "Show=/srv" : "Screens=off") + "\n" +
                             c.line + "\n";
    // The deleter frees the key file at the end of each round, also when an expectation fails.
    std::unique_ptr<GKeyFile, decltype(&g_key_file_free)> key_file(g_key_file_new(),
                                                                   &g_key_file_free);
    // The null last argument drops GLib's own message; only whether it accepts the text matters
    // here.
    EXPECT_EQ(bool(g_key_file_load_from_data(key_file.get(), text.data(), text.size(),
                                             G_KEY_FILE_NONE, nullptr)),
              c.key_file_reads)
        << c.line;
    // Comparing whole lists also catches a surplus error, not just a missing one.
    const ScheduleErrors expected = c.error ? ScheduleErrors{c.error} : ScheduleErrors{};
    EXPECT_EQ(errors_of(text), expected) << c.line;
  }
}

TEST(Schedule, SaysWhatIsWrongWithTheGroups) {
  struct Case {
    const char* text;
    ScheduleErrors errors;
  };
  const Case cases[] = {
      {"Show=/srv\n[Night]\nScreens=off\n",
       {"night.ini:1: key \"Show\" is outside any group: start each rule with a [name] line"}},
      {"# rules\n[Night]\n# nothing yet\n\n[Day]\nShow=/srv\n",
       {"night.ini:2: [Night] neither shows anything nor turns the screens off or on: give Show "
        "or Screens"}},
      {"[Night]\nDays=Sat\nFrom=22:00\nFrom=23:00\nScreens=off\n",
       {"night.ini:4: From is given twice in [Night], first on line 3"}},
      {"[Night]\nShow=/srv/a\nScreens=off\nShow=/srv/b\n",
       {"night.ini:4: Show is given twice in [Night], first on line 2"}},
      {"[Night]\nScreens=off\n\n[Day]\nShow=/srv\n[Night]\nScreens=on\n",
       {"night.ini:6: [Night] is given twice, first on line 1: give each group a name of its "
        "own"}},
      // Both given twice, the second with a bad value, and the second group empty.
      {"[Night]\nScreens=off\n[Night]\n[Night]\nTo=7:00\nTo=25:00\nShow=/srv\n",
       {"night.ini:3: [Night] is given twice, first on line 1: give each group a name of its "
        "own",
        "night.ini:3: [Night] neither shows anything nor turns the screens off or on: give Show "
        "or Screens",
        "night.ini:4: [Night] is given twice, first on line 1: give each group a name of its "
        "own",
        "night.ini:6: To is given twice in [Night], first on line 5",
        "night.ini:6: \"25:00\" is not a time: give HH:MM, from 00:00 to 24:00"}},
      // A value with a bad escape still says what the group is for.
      {"[Night]\nShow=/srv/\\x\n",
       {"night.ini:2: \"\\x\" is not an escape: write \\\\ for a backslash"}},
      // Groups whose names differ only in case or spaces are different groups.
      {"[Night]\nScreens=off\n[night]\nScreens=off\n[Night ]\nScreens=off\n", {}},
  };
  // The text is added to a failure because the cases have no names.
  for (const Case& c : cases) EXPECT_EQ(errors_of(c.text), c.errors) << c.text;
}

TEST(Schedule, SaysOnceThatAFileIsNotUtf8) {
  // Latin-1, as an older editor saves it; a byte that is no UTF-8 in a group's name, and a
  // NUL byte. The other errors are still found, all in the order of their lines.
  EXPECT_EQ(
      errors_of("[Night]\nScreens=off\n[Caf\xe9]\nShow=/srv/caf\xe9\nTo=25:00\n"
                "Days=L\xfcn\n"),
      (ScheduleErrors{"night.ini:3: the file is not UTF-8 text: save it as UTF-8",
                      "night.ini:5: \"25:00\" is not a time: give HH:MM, from 00:00 to 24:00",
                      "night.ini:6: \"L\xef\xbf\xbdn\" is not a day: give Mon to Sun or Monday to "
                      "Sunday, or a range such as Mon-Fri; separate them with ;"}));
  // The length is given because a string_view made from the literal alone would end at the NUL. It
  // is 8 bytes for the header line, 11 for Screens=off, the NUL and a line feed: 21. The NUL stays
  // in the value as U+FFFD, so off is no longer recognised.
  EXPECT_EQ(errors_of(std::string_view("[Night]\nScreens=off\0\n", 21)),
            (ScheduleErrors{"night.ini:2: the file is not UTF-8 text: save it as UTF-8",
                            "night.ini:2: \"off\xef\xbf\xbd\" is not a Screens value: give off "
                            "or on"}));
}

TEST(Schedule, NamesTheFileAsGivenInEveryError) {
  // The file name holds a line feed, which the messages show as \n so that each error stays on one
  // line. The ".." is kept as given: the name is not resolved or tidied.
  const Expected<Schedule, ScheduleErrors> schedule =
      parse_schedule("../rules\n.ini", "[A]\nShow=/a\nTo=99\n[B]\n", "/srv");
  // The error list may be read only when there is no schedule, so the test stops here otherwise.
  ASSERT_FALSE(schedule);
  EXPECT_EQ(schedule.error(),
            (ScheduleErrors{
                "../rules\\n.ini:3: \"99\" is not a time: give HH:MM, from 00:00 to 24:00",
                "../rules\\n.ini:4: [B] neither shows anything nor turns the screens off or on: "
                "give Show or Screens"}));
}

// Gives each test a temporary folder of its own. Files made with write() are remembered by name
// and removed in TearDown, which has to empty the folder before it can remove it.
class ScheduleFile : public testing::Test {
 protected:
  void SetUp() override {
    m_folder.reset(g_dir_make_tmp("vitrine-schedule-XXXXXX", nullptr));
    // A fatal failure here keeps the test body from running, so the bodies can use path() without
    // checking the folder.
    ASSERT_TRUE(m_folder);
  }
  void TearDown() override {
    // TearDown runs even after SetUp failed, and path() would then build a string from a null
    // pointer.
    if (!m_folder) return;
    for (const std::string& name : m_names) g_remove(path(name).c_str());
    // Only one test makes this subfolder; in the others the call fails and the result is ignored.
    // It has to go before the temporary folder, as g_rmdir removes only empty ones.
    g_rmdir(path("folder").c_str());
    g_rmdir(m_folder.get());
  }
  std::string path(const std::string& name) const {
    return std::string(m_folder.get()) + "/" + name;
  }
  std::string write(const std::string& name, const std::string& text) {
    // Noted before the writing, so that TearDown also tries to remove a file whose writing failed.
    m_names.push_back(name);
    EXPECT_TRUE(g_file_set_contents(path(name).c_str(), text.data(), text.size(), nullptr));
    return path(name);
  }

  // Owns the path that g_dir_make_tmp allocates, and stays null if the folder could not be made.
  GCharPtr m_folder;
  std::vector<std::string> m_names;
};

TEST_F(ScheduleFile, TakesRelativePathsFromTheFilesFolder) {
  const std::string file =
      write("shop.ini", "[Window]\nShow=window\n[Counter]\nShow=/srv/counter\n");
  const Expected<Schedule, ScheduleErrors> schedule = read_schedule(file);
  ASSERT_TRUE(schedule);
  ASSERT_EQ(schedule->rules.size(), 2u);
  // Neither folder is created by the test: a Show path is worked out from the text and need not
  // exist for the file to be read.
  EXPECT_EQ(schedule->rules[0].show, path("window"));
  EXPECT_EQ(schedule->rules[1].show, "/srv/counter");
}

TEST_F(ScheduleFile, SaysWhyAFileCannotBeRead) {
  // A file that cannot be read has no line to blame, so the message has only the path before its
  // text; the last case, which is read but holds a bad value, has the line number as well.
  EXPECT_EQ(read_schedule(path("missing.ini")).error(),
            ScheduleErrors{path("missing.ini") + ": cannot be read: no such file"});
  // If the folder were missing, the next check would meet the "no such file" error instead.
  ASSERT_EQ(g_mkdir(path("folder").c_str(), 0700), 0);
  EXPECT_EQ(read_schedule(path("folder")).error(),
            ScheduleErrors{path("folder") +
                           ": cannot be read: not a regular file, or not open to this user"});
  // One byte over the limit of 1,048,576. The content is a single long comment, which is valid, so
  // that only the size can be the reason for the refusal.
  const std::string large = write("large.ini", std::string(1024 * 1024 + 1, '#'));
  EXPECT_EQ(read_schedule(large).error(),
            ScheduleErrors{large + ": cannot be read: larger than 1 MiB"});
  const std::string bad = write("bad.ini", "[Night]\nScreens=of\n");
  EXPECT_EQ(read_schedule(bad).error(),
            ScheduleErrors{bad + ":2: \"of\" is not a Screens value: give off or on"});
}

TEST(Schedule, TheLastRuleThatCoversAMomentHoldsThen) {
  // The order of the groups is what is tested: Lunch comes after Week and takes an hour out of it,
  // and Sunday comes after Week and so wins on Monday morning, though Week started later in time.
  const Expected<Schedule, ScheduleErrors> schedule = parse_schedule("shop.ini",
                                                                     "[Week]\n"
                                                                     "Days=Mon-Fri\n"
                                                                     "From=08:00\n"
                                                                     "To=18:00\n"
                                                                     "Show=/srv/week\n"
                                                                     "[Friday night]\n"
                                                                     "Days=Fri\n"
                                                                     "From=22:00\n"
                                                                     "To=07:00\n"
                                                                     "Screens=off\n"
                                                                     "[Lunch]\n"
                                                                     "Days=Mon-Fri\n"
                                                                     "From=12:00\n"
                                                                     "To=13:00\n"
                                                                     "Show=/srv/lunch\n"
                                                                     "[Sunday]\n"
                                                                     "Days=Sun\n"
                                                                     "From=10:00\n"
                                                                     "To=10:00\n"
                                                                     "Show=/srv/sunday\n"
                                                                     "[Saturday evening]\n"
                                                                     "Days=Sat\n"
                                                                     "From=20:00\n"
                                                                     "Show=/srv/evening\n",
                                                                     "/srv");
  ASSERT_TRUE(schedule);
  // The enumerators run from 0 for Monday to 6 for Sunday, so they serve directly as the weekday
  // of a LocalMinute.
  enum Day { mon, tue, wed, thu, fri, sat, sun };
  struct Case {
    Day day;
    int minute;
    const char* rule;  // null for none
  };
  // From is included and To is not: Week holds at 08:00 and at 17:59 but no longer at 18:00. A
  // rule that ends at or before its start runs into the next day, and Days names the day on which
  // it starts. Sunday, from 10:00 to 10:00, thus lasts until Monday 09:59; Week also covers 08:00
  // to 09:59 that Monday and takes over at 10:00.
  const Case cases[] = {
      {tue, at(7, 59), nullptr},
      {tue, at(8, 0), "Week"},
      {wed, at(11, 59), "Week"},
      {wed, at(12, 0), "Lunch"},  // the later rule where two overlap
      {wed, at(12, 59), "Lunch"},
      {wed, at(13, 0), "Week"},
      {fri, at(17, 59), "Week"},
      {fri, at(18, 0), nullptr},
      {fri, at(21, 59), nullptr},
      {fri, at(22, 0), "Friday night"},
      {fri, at(23, 59), "Friday night"},
      {sat, at(0, 0), "Friday night"},  // past midnight: the rule belongs to the Friday
      {sat, at(3, 0), "Friday night"},
      {fri, at(3, 0), nullptr},  // Thursday night has no such rule
      {sat, at(6, 59), "Friday night"},
      {sat, at(7, 0), nullptr},
      {sat, at(19, 59), nullptr},
      {sat, at(20, 0), "Saturday evening"},
      {sat, at(23, 59), "Saturday evening"},  // until the end of the day
      {sun, at(0, 0), nullptr},
      {sun, at(9, 59), nullptr},
      {sun, at(10, 0), "Sunday"},  // From == To: 24 hours
      {sun, at(23, 59), "Sunday"},
      {mon, at(0, 0), "Sunday"},
      {mon, at(8, 0), "Sunday"},  // later than Week, which holds from 08:00
      {mon, at(9, 59), "Sunday"},
      {mon, at(10, 0), "Week"},
  };
  for (const Case& c : cases) {
    const ScheduleRule* rule = rule_at(*schedule, {c.day, c.minute});
    // Both null pointers turn into "none", so a rule that is missing or unexpected fails the
    // comparison instead of being dereferenced.
    EXPECT_EQ(rule ? rule->name : "none", c.rule ? c.rule : "none")
        << "day " << c.day << " minute " << c.minute;
  }
}

TEST(Schedule, ARuleWithoutDaysHoldsOnEveryDay) {
  // Open covers the whole week, Night lies over it around midnight, and Cleaning, the last, hides
  // both for the 24 hours of Wednesday.
  const Expected<Schedule, ScheduleErrors> schedule =
      parse_schedule("shop.ini",
                     "[Open]\nShow=/srv/open\n"
                     "[Night]\nFrom=23:00\nTo=1:00\nScreens=off\n"
                     "[Cleaning]\nDays=Wed\nFrom=0:00\nTo=00:00\nScreens=on\n",
                     "/srv");
  ASSERT_TRUE(schedule);
  for (int day = 0; day < 7; ++day) {
    // Reads the name without a null check, which holds only because Open has neither Days nor
    // times and so covers every minute.
    const auto name = [&](int minute) { return rule_at(*schedule, {day, minute})->name; };
    const bool cleaning = day == 2;
    // On Thursday at 00:00 Cleaning is over and Night holds again: it started on Wednesday at
    // 23:00, although Cleaning hid it until midnight.
    EXPECT_EQ(name(at(0, 0)), cleaning ? "Cleaning" : "Night") << day;
    EXPECT_EQ(name(at(0, 59)), cleaning ? "Cleaning" : "Night") << day;
    EXPECT_EQ(name(at(1, 0)), cleaning ? "Cleaning" : "Open") << day;
    EXPECT_EQ(name(at(22, 59)), cleaning ? "Cleaning" : "Open") << day;
    // Tuesday at 23:00 is still Night, and one hour later Cleaning takes over in the middle of it.
    EXPECT_EQ(name(at(23, 0)), cleaning ? "Cleaning" : "Night") << day;
  }
}

// A shop's week: open on weekdays, until late on Thursdays, shorter on Saturdays, shut on
// Sundays, with the screens off every night.
TEST(Schedule, AShopsWeek) {
  const Expected<Schedule, ScheduleErrors> schedule = parse_schedule(
      "shop.ini",
      "# /etc/vitrine/shop.ini: what the shop window shows when.\n"
      "\n"
      "[Weekdays]\nDays=Mon-Fri\nFrom=9:00\nTo=18:00\nShow=pictures/shop\n\n"
      "# Open until 21:00 on Thursdays: this rule comes after [Weekdays], so it holds\n"
      "# where both do.\n"
      "[Late opening]\nDays=Thu\nFrom=9:00\nTo=21:00\nShow=pictures/shop\n\n"
      "[Saturday]\nDays=Sat\nFrom=10:00\nTo=18:00\nShow=pictures/shop\n\n"
      "# Every night from 22:00 until 7:00 the next morning.\n"
      "[Night]\nFrom=22:00\nTo=7:00\nScreens=off\n\n"
      "[Sunday]\nDays=Sun\nScreens=off\n",
      "/etc/vitrine");
  ASSERT_TRUE(schedule);
  ASSERT_EQ(schedule->rules.size(), 5u);
  // The relative path is joined to the folder given as the last argument, not to the working
  // directory.
  EXPECT_EQ(schedule->rules[0].show, "/etc/vitrine/pictures/shop");
  enum Day { mon, tue, wed, thu, fri, sat, sun };
  struct Case {
    Day day;
    int minute;
    const char* rule;  // null where the command line's folder shows
  };
  // On Thursday at 21:00 no rule is left, as Weekdays already ended at 18:00. On Sunday at 00:00
  // both Saturday's Night and Sunday cover the moment and the later group, Sunday, wins. Sunday
  // has no times and ends at midnight, so on Monday at 00:00 the Night that started on Sunday at
  // 22:00 comes to the fore and lasts until 07:00.
  const Case cases[] = {
      {mon, at(6, 59), "Night"},         {mon, at(7, 0), nullptr},  {mon, at(9, 0), "Weekdays"},
      {mon, at(18, 0), nullptr},         {mon, at(22, 0), "Night"}, {thu, at(9, 0), "Late opening"},
      {thu, at(20, 59), "Late opening"}, {thu, at(21, 0), nullptr}, {sat, at(9, 59), nullptr},
      {sat, at(10, 0), "Saturday"},      {sat, at(22, 0), "Night"}, {sun, at(0, 0), "Sunday"},
      {sun, at(23, 59), "Sunday"},       {mon, at(0, 0), "Night"},  {sat, at(23, 59), "Night"},
  };
  for (const Case& c : cases) {
    const ScheduleRule* rule = rule_at(*schedule, {c.day, c.minute});
    EXPECT_EQ(rule ? rule->name : "none", c.rule ? c.rule : "none")
        << "day " << c.day << " minute " << c.minute;
  }
}

using TimeZone = GRef<GTimeZone>;

TimeZone time_zone(const char* identifier) {
  // The new reference passes to the GRef, which drops it at the end. This GLib call gives null for
  // a zone it cannot load, where g_time_zone_new would fall back to UTC, so the tests can stop if
  // the system lacks the zone data.
  return TimeZone::adopt(g_time_zone_new_identifier(identifier));
}

TEST(LocalMinute, TellsTheDayAndTheMinuteInAZone) {
  const TimeZone amsterdam = time_zone("Europe/Amsterdam");
  const TimeZone india = time_zone("+05:30");
  const TimeZone utc = time_zone("UTC");
  ASSERT_TRUE(amsterdam && india && utc);
  struct Case {
    std::int64_t unix_seconds;
    // Borrowed from the TimeZone variables above, which outlive the table.
    GTimeZone* zone;
    LocalMinute expected;
  };
  // One minute before the epoch is Wednesday 23:59, so negative times must round down to the day
  // before. In spring, two times 60 seconds apart read 01:59 and 03:00; in autumn, two times an
  // hour apart both read 02:30, so a local minute cannot be turned back into one moment. In the
  // last case the expected 05:07 is the UTC time itself: past the year 9999 the zone's offset is
  // not added.
  const Case cases[] = {
      {0, utc.get(), {3, 0}},  // Thursday 1970-01-01
      {-60, utc.get(), {2, at(23, 59)}},
      {-60, india.get(), {3, at(5, 29)}},
      // Friday 2025-06-13 20:30 UTC, in summer time in Amsterdam.
      {1'749'846'600, utc.get(), {4, at(20, 30)}},
      {1'749'846'600, amsterdam.get(), {4, at(22, 30)}},
      {1'749'846'600, india.get(), {5, at(2, 0)}},
      // Sunday 2025-03-30, when Amsterdam's clocks go from 02:00 to 03:00.
      {1'743'296'340, amsterdam.get(), {6, at(1, 59)}},
      {1'743'296'400, amsterdam.get(), {6, at(3, 0)}},
      // Sunday 2025-10-26, when they go from 03:00 back to 02:00: 02:30 comes twice.
      {1'761'438'600, amsterdam.get(), {6, at(2, 30)}},
      {1'761'442'200, amsterdam.get(), {6, at(2, 30)}},
      // Tuesday 10000-01-04 05:07 UTC, beyond the years of GLib's dates.
      {253'402'578'420, amsterdam.get(), {1, at(5, 7)}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(local_minute(c.unix_seconds, c.zone), c.expected) << c.unix_seconds;
}

TEST(LocalMinute, TheSameMomentMeetsTheRulesOfEachZone) {
  const TimeZone amsterdam = time_zone("Europe/Amsterdam");
  const TimeZone india = time_zone("+05:30");
  ASSERT_TRUE(amsterdam && india);
  const Expected<Schedule, ScheduleErrors> schedule =
      parse_schedule("shop.ini",
                     "[Evening]\nDays=Fri\nFrom=18:00\nTo=23:00\nShow=/srv/evening\n"
                     "[Night]\nDays=Sat\nFrom=0:00\nTo=6:00\nScreens=off\n"
                     "[Sunday opening]\nDays=Sun\nFrom=8:00\nTo=12:00\nShow=/srv/sunday\n",
                     "/srv");
  ASSERT_TRUE(schedule);
  // Takes the same path as a running schedule, from Unix time through the zone to a day and
  // minute, and from there to a rule.
  const auto rule = [&](std::int64_t unix_seconds, GTimeZone* zone) -> std::string {
    const ScheduleRule* holding = rule_at(*schedule, local_minute(unix_seconds, zone));
    return holding ? holding->name : "none";
  };
  // Friday 2025-06-13 20:30 UTC: 22:30 on Friday in Amsterdam, 02:00 on Saturday in India.
  EXPECT_EQ(rule(1'749'846'600, amsterdam.get()), "Evening");
  // The zone changes the day as well as the hour: India is already in Saturday's Night, from 0:00
  // to 6:00, while Amsterdam is still in Friday's Evening.
  EXPECT_EQ(rule(1'749'846'600, india.get()), "Night");
  // 06:30 UTC is 07:30 in Amsterdam on the Saturday before summer time, 08:30 on the Sunday
  // it starts.
  EXPECT_EQ(rule(1'743'229'800, amsterdam.get()), "none");
  // The offset is that of the moment asked about: with Saturday's one hour it would be 07:30,
  // before the rule's start at 8:00, and the result would be "none".
  EXPECT_EQ(rule(1'743'229'800 + 24 * 60 * 60, amsterdam.get()), "Sunday opening");
}

}  // namespace
}  // namespace vitrine
