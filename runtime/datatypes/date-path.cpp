// date! path access: reading any of the fourteen fields and writing them in
// place, then telling the owner of the date.
#include "runtime/core/fire.h"
#include "runtime/datatypes/date-internal.h"
#include "runtime/datatypes/date.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/scalar-path.h"
#include "runtime/datatypes/time.h"

namespace kel::date {

namespace {

// The fields are numbered 1-14 in the same order as field() and pick. ZONE and TIMEZONE both write
// the zone, but TIMEZONE keeps the instant.
enum Field { DATE = 1, YEAR, MONTH, DAY, ZONE, TIME, HOUR, MINUTE, SECOND, WEEKDAY, YEARDAY, TIMEZONE, WEEK, ISOWEEK };

int32_t integer_arg(const Cell& value) {
    if (type_of(value) != TYPE_INTEGER) fire(ErrorId::script_invalid_arg, {value});
    return int32_t(value.data2);
}

// Rebuilds the word from a day number, so a date rolled past the end of its month lands on a real
// day.
void move_to_day(Cell& d, int64_t days) { d.data1 = days_to_date(days, zone_of(d.data1), has_time(d.data1)); }

// Writes the field of the date in place.
void write(Cell& d, int32_t field, const Cell& value) {
    switch (field) {
    case DATE:
        if (type_of(value) != TYPE_DATE) fire(ErrorId::script_invalid_arg, {value});
        // Takes the other date's year, month, day and time flag, but keeps this date's zone and
        // its stored time.
        d.data1 = (value.data1 & ~ZONE_MASK) | zone_of(d.data1);
        return;
    case YEAR: {
        uint32_t word = with_year(d.data1, checked_year(integer_arg(value)));
        // Goes through day numbers, so 29 February moved into a common year becomes 1 March.
        move_to_day(d, date_to_days(word));
        return;
    }
    case MONTH:
        set_month(d, integer_arg(value));
        return;
    case DAY: {
        int32_t n = integer_arg(value);
        // Counts from day 0 of the month: n 1 is the 1st, n 0 is the last day of the previous
        // month, and n 32 in January is 1 February.
        move_to_day(d, int64_t(date_to_days(with_month_day(d.data1, month_of(d.data1), 0))) + n);
        return;
    }
    case ZONE:
    case TIMEZONE:
        // The flag is set before the value is looked at.
        d.data1 |= TIME_FLAG;
        set_zone(d, value, field == TIMEZONE);
        return;
    case TIME:
        if (type_of(value) == TYPE_NONE) {
            d.data1 &= ~TIME_FLAG;
            set_cell_double(d, 0.0);
            return;
        }
        if (type_of(value) != TYPE_TIME) fire(ErrorId::script_invalid_arg, {value});
        d.data1 |= TIME_FLAG;
        set_time(d, time_::get(value), true);
        return;
    case HOUR:
    case MINUTE:
    case SECOND: {
        uint32_t type = type_of(value);
        if (type != TYPE_INTEGER && (field != SECOND || type != TYPE_FLOAT)) fire(ErrorId::script_invalid_arg, {value});
        double v = type == TYPE_INTEGER ? double(int32_t(value.data2)) : cell_double(value);
        // Part index 1-3 selects hour, minute or second; a float value is accepted only for
        // SECOND.
        double t = time_::with_part(cell_double(d), field - HOUR + 1, v);
        d.data1 |= TIME_FLAG;
        set_time(d, t, field == HOUR);
        return;
    }
    case WEEKDAY: {
        int32_t n = integer_arg(value);
        set_weekday(d, n);
        return;
    }
    case YEARDAY:
        set_yearday(d, integer_arg(value));
        return;
    case WEEK: {
        int32_t n = integer_arg(value);
        int64_t start = year_start(d.data1);
        // Week 1 starts on 1 January and week 2 on the first Sunday, which is start + 7 - offset.
        // Each later week adds 7 days.
        move_to_day(d, n <= 1 ? start : start + (int64_t(n) - 2) * 7 + 7 - week_offset(d.data1));
        return;
    }
    default:
        set_isoweek(d, integer_arg(value));
        return;
    }
}

}  // namespace

void eval_path(Cell* out, Cell* parent, Cell* element, Cell* value, const PathStep& step) {
    Cell path = step.path ? *step.path : none_value;
    // Resolves the step to a field number 1-14, either by index or by name through field_index.
    int32_t field = scalar_path::part_of(*element, path, 14, field_index);
    if (!value) {
        *out = date::field(*parent, field);
        return;
    }
    Cell set = *value;
    // A zone write marks the date as timed even when its value is refused.
    if (field == ZONE || field == TIMEZONE) parent->data1 |= TIME_FLAG;
    Cell old = *parent;
    Cell d = old;
    // The write works on a copy, so a refused value leaves the parent unchanged apart from the
    // zone flag set above.
    write(d, field, set);
    *parent = d;
    // The owner is told only after the parent is stored, and is given both the old date and the
    // new one.
    scalar_path::tell_owner(step, old, *parent, set, field);
    *out = set;
}

}  // namespace kel::date
