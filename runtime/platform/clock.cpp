#include "runtime/platform/clock.h"

#include "runtime/platform/interruptible-wait.h"

#include <sys/stat.h>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>

namespace kel::platform {

namespace {

// The local zone's offset, read once and again only when it can have
// changed. A reading of `now` costs a clock_gettime and a comparison; at the
// first reading of a new second the TZ variable and the zone file are looked
// at (tzset only when one of them changed: it reads the zone anew) and the
// offset of that second is taken with localtime_r, which also follows the
// zone's daylight-saving transitions. So a change of TZ by another road than
// set_env, or of the system's zone file, shows within a second; set_env
// announces a change of TZ at once (zone_changed). Only the thread that runs
// Kel code reads the clock or sets the environment: the cache has no lock.
const char* const ZONE_FILE = "/etc/localtime";

struct ZoneCache {
    bool known = false;  // false: look again whatever the second
    int64_t second = 0;  // the second `offset` was taken for
    int32_t offset = 0;  // minutes east of UTC
    bool had_tz = false;
    std::string tz;
    // The zone file as last seen (when TZ is unset): its identity and its
    // change time; `present` false when it could not be read.
    bool present = false;
    dev_t device = 0;
    ino_t inode = 0;
    timespec changed{};
    timespec modified{};
};

ZoneCache zone;

// Whether the zone file differs from the one last seen, noting it.
bool zone_file_changed(ZoneCache& c) {
    struct stat st {};
    bool present = stat(ZONE_FILE, &st) == 0;
    bool same = present == c.present &&
        (!present ||
         (st.st_dev == c.device && st.st_ino == c.inode && st.st_ctim.tv_sec == c.changed.tv_sec &&
          st.st_ctim.tv_nsec == c.changed.tv_nsec && st.st_mtim.tv_sec == c.modified.tv_sec &&
          st.st_mtim.tv_nsec == c.modified.tv_nsec));
    c.present = present;
    if (present) {
        c.device = st.st_dev;
        c.inode = st.st_ino;
        c.changed = st.st_ctim;
        c.modified = st.st_mtim;
    }
    return !same;
}

// The offset of local time at `second`, in minutes east of UTC.
int32_t local_offset(int64_t second) {
    ZoneCache& c = zone;
    if (c.known && c.second == second) return c.offset;
    const char* tz = std::getenv("TZ");
    bool changed = !c.known || (tz != nullptr) != c.had_tz || (tz && c.tz != tz);
    // With TZ set the C library reads no file again unless TZ changes.
    if (!tz && zone_file_changed(c)) changed = true;
    if (changed) {
        tzset();
        c.had_tz = tz != nullptr;
        c.tz = tz ? tz : "";
    }
    time_t t = time_t(second);
    tm fields{};
    localtime_r(&t, &fields);
    c.known = true;
    c.second = second;
    c.offset = int32_t(fields.tm_gmtoff / 60);
    return c.offset;
}

}  // namespace

int64_t wait_milliseconds(double seconds) {
    double ms = seconds * 1000.0;
    if (!(ms >= 1.0)) return 1;  // also NaN
    if (ms >= double(MAX_WAIT_MS)) return MAX_WAIT_MS;
    return int64_t(ms);
}

bool wait(double seconds) { return sleep_ms(wait_milliseconds(seconds)); }

double get_time(bool, bool precise) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    int64_t second = int64_t(now.tv_sec) % 86400;
    if (second < 0) second += 86400;
    double t = double(second);
    if (precise) t += double(now.tv_nsec) / 1e9;
    return t;
}

uint32_t pack_zone(int32_t offset_minutes) {
    bool negative = offset_minutes < 0;
    uint32_t magnitude = negative ? 0u - uint32_t(offset_minutes) : uint32_t(offset_minutes);
    uint32_t hours = magnitude / 60;
    uint32_t quarters = magnitude % 60 / 15;
    if (hours > 15) {
        hours = 15;
        quarters = 3;
    }
    uint32_t zone = hours << 2 | quarters;
    if (negative && zone != 0) zone |= 0x40;
    return zone;
}

uint32_t pack_date(int32_t year, int32_t month, int32_t day, int32_t offset_minutes) {
    return uint32_t(year) << 17 | (uint32_t(month) & 0xF) << 12 | (uint32_t(day) & 0x1F) << 7 |
        pack_zone(offset_minutes);
}

Instant get_instant() {
    int64_t second;
    int32_t nanoseconds;
    read_clock(second, nanoseconds);
    return Instant{second, nanoseconds, local_offset(second)};
}

void read_clock(int64_t& seconds, int32_t& nanoseconds) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    seconds = int64_t(now.tv_sec);
    nanoseconds = int32_t(now.tv_nsec);
}

int32_t offset_at(int64_t second) { return local_offset(second); }

uint32_t get_date(bool utc) {
    time_t now = time(nullptr);
    tm fields{};
    int32_t offset = 0;
    if (utc) {
        gmtime_r(&now, &fields);
    } else {
        local_offset(int64_t(now));  // the zone brought up to date
        localtime_r(&now, &fields);
        offset = int32_t(fields.tm_gmtoff / 60);
    }
    return pack_date(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, offset);
}

namespace {
uint64_t epoch = 0;
}

void zone_changed() {
    zone.known = false;
    ++epoch;
}

uint64_t zone_epoch() { return epoch; }

}  // namespace kel::platform
