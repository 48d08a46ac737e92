/*
 * Turns the text of an HTTP date into seconds since 1970. The first comma or space ends the
 * weekday, whose name is not checked, and also tells the two comma forms from the asctime one. A
 * Cursor then walks the rest field by field, and the first field that does not fit ends the parse
 * with -1. The day count is worked out only after the fields pass their range checks.
 */
#include "net/http_date.h"

namespace Velmar {

namespace {

// A read position over the date text; every step checks what remains.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}
  size_t Left() const { return text_.size() - pos_; }
  char Peek(size_t ahead = 0) const { return ahead < Left() ? text_[pos_ + ahead] : '\0'; }
  bool Take(char c) {
    if (Peek() != c) return false;
    ++pos_;
    return true;
  }
  void Skip(size_t n) { pos_ += n < Left() ? n : Left(); }
  void SkipSpaces() {
    while (Peek() == ' ') ++pos_;
  }
  // Reads exactly n decimal digits.
  bool Digits(int n, int& value) {
    // On failure the position stays put, though value may already be overwritten.
    if (Left() < static_cast<size_t>(n)) return false;
    value = 0;
    for (int i = 0; i < n; ++i) {
      const char c = text_[pos_ + i];
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    pos_ += n;
    return true;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Returns the month counted from 0 from its three letters, or -1.
int MonthFromLetters(char a, char b, char c) {
  // Reads only the letters needed to tell the months apart: an 'A' without 'p' after it counts as
  // August.
  switch (a) {
    case 'A': return b == 'p' ? 3 : 7;
    case 'D': return 11;
    case 'F': return 1;
    case 'J': return b == 'a' ? 0 : (c == 'n' ? 5 : 6);
    case 'M': return c == 'r' ? 2 : 4;
    case 'N': return 10;
    case 'O': return 9;
    case 'S': return 8;
    default: return -1;
  }
}

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

bool ReadTime(Cursor& cur, int& hour, int& minute, int& second) {
  return cur.Take(' ') && cur.Digits(2, hour) && cur.Take(':') && cur.Digits(2, minute) && cur.Take(':') &&
         cur.Digits(2, second);
}

}  // namespace

int64_t ParseHttpDate(std::string_view text) {
  if (text.empty()) return -1;
  const size_t stop = text.find_first_of(", ");
  if (stop == std::string_view::npos) return -1;
  const bool asctime = text[stop] == ' ';
  Cursor cur(text.substr(stop + 1));
  cur.SkipSpaces();
  // The shortest remainder, "06-Nov-94 08:49:37", has 18 characters.
  if (cur.Left() < 18) return -1;

  int day = 0;
  int month = -1;
  int year = 0;
  int hour = 0, minute = 0, second = 0;
  if (!asctime) {
    if (!cur.Digits(2, day)) return -1;
    const bool rfc1123 = cur.Peek() == ' ';
    if (!rfc1123 && cur.Peek() != '-') return -1;
    cur.Skip(1);
    // "Nov 1994 08:49:37" has 17 characters, so at least one more must follow the seconds.
    if (rfc1123 && cur.Left() < 18) return -1;
    if (cur.Left() < 3) return -1;
    month = MonthFromLetters(cur.Peek(0), cur.Peek(1), cur.Peek(2));
    if (month < 0) return -1;
    cur.Skip(3);
    if (rfc1123) {
      if (!cur.Take(' ') || !cur.Digits(4, year)) return -1;
    } else {
      int yy = 0;
      if (!cur.Take('-') || !cur.Digits(2, yy)) return -1;
      // 69 becomes 2069 and 70 becomes 1970.
      year = yy < 70 ? yy + 2000 : yy + 1900;
    }
    if (!ReadTime(cur, hour, minute, second)) return -1;
  } else {
    month = MonthFromLetters(cur.Peek(0), cur.Peek(1), cur.Peek(2));
    if (month < 0) return -1;
    cur.Skip(3);
    if (!cur.Take(' ')) return -1;
    // A one-digit day may be padded with a second space, so a miss here is no error.
    cur.Take(' ');
    if (!IsDigit(cur.Peek())) return -1;
    if (IsDigit(cur.Peek(1))) {
      if (!cur.Digits(2, day)) return -1;
    } else if (cur.Peek(1) == ' ') {
      if (!cur.Digits(1, day)) return -1;
    } else {
      return -1;
    }
    if (cur.Left() < 14) return -1;
    if (!ReadTime(cur, hour, minute, second)) return -1;
    if (!cur.Take(' ') || !cur.Digits(4, year)) return -1;
  }
  if (hour > 23 || minute > 59 || second > 59) return -1;

  static constexpr int kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Day 0 is no date either.
  if (day < 1 || day > kDaysInMonth[month]) {
    if (!(month == 1 && day == 29 && IsLeapYear(year))) return -1;
  }

  int64_t y = year;
  // January and February count as the end of the year before, which puts the leap day last.
  if (month < 2) y -= 1;
  const int64_t m = month;
  // For 1 January 1970, y is 1969 and m is 0: 1 + 718685 + 336 + 4 + 492 - 19 - 719499 = 0.
  const int64_t days = day + 365 * y + (367 * m + (m < 2 ? 4037 : -367)) / 12 + y / 400 + y / 4 - y / 100 - 719499;
  return days * 86400 + hour * 3600 + minute * 60 + second;
}

}  // namespace Velmar
