// date!: fields, makers, the setters and the conversions to and from
// instants.
#include <cmath>

#include "runtime/core/fire.h"
#include "runtime/datatypes/date-internal.h"
#include "runtime/datatypes/date.h"
#include "runtime/datatypes/float.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/scalar-path.h"
#include "runtime/datatypes/time.h"
#include "runtime/datatypes/word.h"
#include "runtime/memory/memory.h"
#include "runtime/memory/stack.h"
#include "runtime/numbers/float-to-integer.h"

namespace kel::date {

namespace {

double local_time(const Cell& d) { return cell_double(d) + zone_seconds(zone_of(d.data1)); }

// A part of a normalised local time (0 <= t < 86400) as an integer.
int32_t whole(double t) { return numbers::trunc_to_int32(t).value; }

// The cell moved to another day number, zone and time flag kept.
void move_to_day(Cell& d, int64_t days) { d.data1 = days_to_date(days, zone_of(d.data1), has_time(d.data1)); }

}  // namespace

// n follows the field numbering used by path access. Field 1 returns the bare date with the time
// flag and zone cleared. On an untimed date, zone and time are none and hour, minute and second
// are 0.
Cell field(const Cell& d, int32_t n) {
    uint32_t word = d.data1;
    bool timed = has_time(word);
    double local = local_time(d);
    switch (n) {
    case 1:
        return make_cell(word & ~(TIME_FLAG | ZONE_MASK), 0.0);
    case 2:
        return make_integer(year_of(word));
    case 3:
        return make_integer(month_of(word));
    case 4:
        return make_integer(day_of(word));
    case 5:
    case 12:
        return timed ? time_::make_cell(double(zone_seconds(zone_of(word)))) : none_value;
    case 6:
        return timed ? time_::make_cell(local) : none_value;
    case 7:
        return make_integer(timed ? whole(time_::hour_part(local)) : 0);
    case 8:
        return make_integer(timed ? time_::minute_part(local) : 0);
    case 9:
        return float_::make_cell(timed ? time_::second_part(local) : 0.0);
    case 10:
        return make_integer(weekday(date_to_days(word)));
    case 11:
        return make_integer(day_of_year(word));
    case 13:
        return make_integer(week(word));
    default:
        return make_integer(isoweek(word));
    }
}

// A date's instant is its day number * 86400 plus its stored time, so zones cancel out. For
// example, 1 January 0:30 at +1:00 and 31 December 23:30 at 0:00 both come to day * 86400 - 1800,
// a difference of 0.
Cell difference(const Cell& date1, const Cell& date2) {
    double days = double(date_to_days(date1.data1)) - double(date_to_days(date2.data1));
    return time_::make_cell(days * 86400.0 + (cell_double(date1) - cell_double(date2)));
}

int32_t to_epoch(const Cell& d) {
    // Counts seconds from EPOCH_DAY at 0:00 UTC, with the stored time rounded half up; a result
    // outside int32 fires.
    double seconds = double(int64_t(date_to_days(d.data1)) - EPOCH_DAY) * 86400.0 + std::floor(cell_double(d) + 0.5);
    numbers::Int32Conversion c = numbers::trunc_to_int32(seconds);
    if (!c.ok) fire(ErrorId::script_type_limit, {datatype::make(TYPE_INTEGER)});
    return c.value;
}

namespace {
// Only the thread that runs Kel code reads the clock.
thread_local KeptSecond kept;
}  // namespace

const KeptSecond& kept_second() { return kept; }

// seconds count from EPOCH_DAY at 0:00 UTC, and the result is a timed date in the given zone.
Cell of_instant(int64_t seconds, double fraction, uint32_t zone) {
    // The clock is read again and again in the same second (a profiler reads
    // it at every call): the second's day word, its time in the day and the
    // day carry the zone gives are kept, and the time is computed with the
    // same operations as below. A second at either end of the local day is
    // not kept (there rounding may move the day).
    KeptSecond& last = kept;
    if (seconds == last.seconds && zone == last.zone)
        return make_cell(last.word, (double(last.rest) + fraction) - last.shift);
    // Splits the seconds into floored days and a rest in [0, 86400), so seconds -1 gives days -1
    // and rest 86399.
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    double time = double(rest) + fraction;
    int32_t n = normalize_time(days + EPOCH_DAY, time, zone);
    // The clock is read again and again on the same day (a profiler reads
    // it at every call): the day's date word is kept.
    thread_local int32_t last_day = 0;
    thread_local uint32_t last_zone = 0;
    thread_local uint32_t last_word = 0;
    if (last_word == 0 || n != last_day || zone != last_zone) {
        last_word = days_to_date(n, zone, true);
        last_day = n;
        last_zone = zone;
    }
    // local is the whole second of the local day. Rest 86000 at zone +1:00 carries one day and
    // gives 86000 + 3600 - 86400 = 3200.
    int64_t local = rest + int64_t(zone_seconds(zone)) - (int64_t(n) - (days + EPOCH_DAY)) * 86400;
    // shift is the carried days in seconds, so reusing a kept second repeats normalize_time's time
    // -= c * 86400 for the new fraction.
    if (local >= 1 && local <= 86398)
        last = KeptSecond{seconds, zone, rest, double(int64_t(n) - (days + EPOCH_DAY)) * 86400.0, last_word};
    return make_cell(last_word, time);
}

// time is local time in the given zone, and the stored time is time minus the zone's seconds. An
// untimed date keeps neither zone nor time, and nothing is normalised here.
Cell* make_at(Cell& cell, int32_t year, int32_t month, int32_t day, double time, bool zone_negative, int32_t zone_hours,
              int32_t zone_minutes, bool timed) {
    uint32_t word = uint32_t(year) << 17 | (uint32_t(month) & 0xF) << 12 | (uint32_t(day) & 0x1F) << 7;
    uint32_t zone = pack_zone(zone_negative, zone_hours, zone_minutes);
    double t = 0.0;
    if (timed) {
        word |= TIME_FLAG | zone;
        t = time - zone_seconds(zone);
    }
    cell = make_cell(word, t);
    return &cell;
}

Cell* make_at_hms(Cell& cell, int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second,
                  int32_t nanoseconds) {
    double t = double(hour) * 3600.0 + double(minute) * 60.0 + double(second) + double(nanoseconds) * 1e-9;
    return make_at(cell, year, month, day, t, false, 0, 0, true);
}

bool valid_word(uint32_t word) {
    int32_t m = month_of(word), d = day_of(word);
    return m >= 1 && m <= 12 && d >= 1 && d <= 31;
}

Cell* make_in(const Cell& block, uint32_t word, uint32_t high, uint32_t low) {
    Cell* c = alloc_block_tail(block);
    *c = Cell{TYPE_DATE, word, low, high};
    return c;
}

Cell* push(uint32_t word, double time) { return stack::push(make_cell(word, time)); }

// Moves to the Monday of ISO week n, counted from week 1's Monday; n 0 gives the Monday before
// week 1.
void set_isoweek(Cell& d, int32_t n) { move_to_day(d, isoweek_start(d.data1) + (int64_t(n) - 1) * 7); }

void set_weekday(Cell& d, int32_t n) {
    int32_t days = date_to_days(d.data1);
    // Stays within the Monday-to-Sunday week: a Wednesday with n 1 moves back two days, and n
    // outside 1-7 spills into the neighbouring weeks.
    move_to_day(d, int64_t(days) + (int64_t(n) - 1) - (weekday(days) - 1));
}

void set_yearday(Cell& d, int32_t n) { move_to_day(d, int64_t(year_start(d.data1)) + n - 1); }

void set_time(Cell& d, double t, bool local) {
    uint32_t zone = zone_of(d.data1);
    // A local time is first turned into stored time; normalize_time then carries any whole days
    // into the date.
    if (local) t -= zone_seconds(zone);
    int32_t n = normalize_time(date_to_days(d.data1), t, zone);
    d.data1 = days_to_date(n, zone, has_time(d.data1));
    set_cell_double(d, t);
}

void set_month(Cell& d, int32_t n) {
    int64_t m = int64_t(n) - 1;
    // Floors n - 1 into years and months: n 0 gives m -1, years -1 and month 12 of the year
    // before, while n 14 gives February of the next year.
    int64_t years = m >= 0 ? m / 12 : -((-m + 11) / 12);
    int32_t month = int32_t(m - years * 12) + 1;
    uint32_t word = with_year(d.data1, checked_year(year_of(d.data1) + years));
    word = with_month_day(word, month, day_of(word));
    // The date is rebuilt through day numbers, so day 31 moved into April becomes 1 May.
    d.data1 = days_to_date(date_to_days(word), zone_of(word), has_time(word));
}

void set_zone(Cell& d, const Cell& value, bool keep_instant) {
    bool negative;
    int32_t hours, minutes;
    if (type_of(value) == TYPE_INTEGER) {
        hours = int32_t(value.data2) % 16;
        minutes = 0;
        negative = hours < 0;
        if (negative) hours = -hours;
    } else if (type_of(value) == TYPE_TIME) {
        // The offset is taken mod 16 hours; an infinite or NaN time gives NaN here and is refused.
        double t = std::fmod(time_::get(value), 57600.0);
        if (!std::isfinite(t)) fire(ErrorId::script_invalid_arg, {value});
        // The sign belongs to the whole offset: -0:30 lies west of UTC.
        negative = t < 0;
        t = std::fabs(t);
        hours = whole(time_::hour_part(t));
        minutes = time_::minute_part(t);
    } else {
        fire(ErrorId::script_invalid_arg, {value});
    }
    uint32_t zone = pack_zone(negative, hours, minutes);
    double t = cell_double(d);
    // Without keep_instant the local time stays the same, and the instant moves by the change of
    // offset.
    if (!keep_instant) {
        double local = t + zone_seconds(zone_of(d.data1));
        d.data1 = (d.data1 & ~ZONE_MASK) | zone;
        set_cell_double(d, local - zone_seconds(zone));
        return;
    }
    // With keep_instant the stored time goes through set_time, which renormalises the day for the
    // new zone. When the minutes are whole quarter hours, the instant is unchanged.
    d.data1 = (d.data1 & ~ZONE_MASK) | zone;
    double shift = double(hours) * 3600.0 + double(minutes) * 60.0;
    set_time(d, t + (negative ? -shift : shift), true);
}

int32_t field_index(const Cell& word, const Cell& value) {
    using words::Sym;
    // Fifteen names map onto fourteen fields: julian shares field 11 with yearday.
    static constexpr int32_t by_name[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 11, 12, 13, 14};
    int32_t k = scalar_path::field_of(
        word,
        {Sym::date, Sym::year, Sym::month, Sym::day, Sym::zone, Sym::time, Sym::hour, Sym::minute, Sym::second,
         Sym::weekday, Sym::yearday, Sym::julian, Sym::timezone, Sym::week, Sym::isoweek});
    if (k > 0) return by_name[k - 1];
    if (type_of(value) == TYPE_DATE) fire(ErrorId::script_cannot_use, {word, value});
    return -1;
}

void fire_bad_spec(const Cell& spec) { fire_bad_to_arg(TYPE_DATE, spec); }

}  // namespace kel::date
