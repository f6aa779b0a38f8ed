#include "service/Schedule.h"

#include <gtest/gtest.h>

#include <clocale>

#include "platform/Clock.h"
#include "platform/DelimitedText.h"
#include "service/ServiceTestSupport.h"

namespace nuv {
namespace {

// The schedule as the settings file holds it, against the minute 08:05.
TEST(Schedule, EntryMustEqualTheFiveCharacterTime) {
  struct Caso {
    const char* horarios;
    bool agendado;
  };
  const Caso casos[] = {
      {"08:05", true},
      {"12:00;08:05", true},
      {"  08:05 ; 12:00", true},      // blanks around entries are dropped when read
      {"\"08:05\"", true},
      {"8:05", false},                // one-digit hour
      {"08:05:00", false},            // with seconds
      {"08:5", false},
      {"0805", false},
      {"08:06;07:05", false},
      {"", false},                    // empty list
      {";", false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.horarios);
    EXPECT_EQ(HorarioAgendado(platform::SplitDelimited(c.horarios, ';'), "08:05"), c.agendado);
  }
}

// 24-hour "HH:MM" whatever the locale: en_US.UTF-8 renders its long time as "08:05:59 PM".
TEST(Schedule, TheTimeIsTwentyFourHourHHMMInAnyLocale) {
  for (const char* locale : {"C", "en_US.UTF-8"}) {
    SCOPED_TRACE(locale);
    ASSERT_NE(std::setlocale(LC_TIME, locale), nullptr) << "run scripts/install-deps.sh";
    EXPECT_EQ(HoraAgendamento(test::LocalTime(8, 5, 59, 999)), "08:05");
    EXPECT_EQ(HoraAgendamento(test::LocalTime(20, 5, 0)), "20:05");
    EXPECT_EQ(HoraAgendamento(test::LocalTime(0, 0, 0)), "00:00");
    EXPECT_EQ(HoraAgendamento(test::LocalTime(12, 30, 0)), "12:30");
    EXPECT_EQ(HoraAgendamento(test::LocalTime(23, 59, 30)), "23:59");
  }
  std::setlocale(LC_TIME, "C");
}

TEST(Schedule, EntriesThatCanNeverMatch) {
  for (const char* h : {"00:00", "08:05", "12:30", "23:59", "19:00"}) EXPECT_TRUE(HorarioValido(h)) << h;
  for (const char* h : {"", "8:05", "08:5", "0805", "24:00", "12:60", "08:05:00", "ab:cd", " 08:05", "08-05",
                        "\"08:05\"", "+8:05", "08:05 PM"}) {
    EXPECT_FALSE(HorarioValido(h)) << h;
  }
}

TEST(Schedule, LocaleSeparatorsAndTimestamp) {
  std::setlocale(LC_TIME, "C");
  EXPECT_EQ(platform::LocaleDateSeparator(), '/');
  EXPECT_EQ(platform::LocaleTimeSeparator(), ':');
  const std::string stamp = platform::LocalTimestamp(test::LocalTime(9, 8, 7, 6));
  ASSERT_EQ(stamp.size(), 23u);
  EXPECT_EQ(stamp.substr(10), " 09:08:07:006");
  EXPECT_EQ(stamp[2], '/');
  EXPECT_EQ(stamp[5], '/');
}

}  // namespace
}  // namespace nuv

namespace nuv {
namespace {

// The next scheduled time shown while the service waits: later today, else the first of tomorrow.
TEST(Schedule, NextTimeSkipsUnusableEntriesAndWraps) {
  struct Caso {
    std::vector<std::string> horarios;
    const char* hora;
    const char* proximo;
  };
  const Caso casos[] = {
      {{"08:00", "12:30"}, "09:15", "12:30"},
      {{"12:30", "08:00"}, "13:00", "08:00"},
      {{"08:00"}, "08:00", "08:00"},
      {{"8:00", "24:00", "18:00"}, "09:00", "18:00"},
      {{"8:00", "sim"}, "09:00", ""},
      {{}, "09:00", ""},
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(ProximoHorario(c.horarios, c.hora), c.proximo) << c.hora;
  }
}

}  // namespace
}  // namespace nuv
