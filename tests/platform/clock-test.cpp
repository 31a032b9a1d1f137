// Waiting, the clock and the packed date.
#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

#include "runtime/platform/clock.h"
#include "runtime/platform/environment.h"
#include "tests/process.h"

namespace kel::platform {
namespace {

TEST(Clock, WaitDurationsAreClampedBeforeConversion) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double seconds;
        int64_t ms;
    } cases[] = {
        {0.0001, 1},
        {1.5, 1500},
        {0.0019, 1},
        {0.0, 1},
        {-0.0, 1},
        {-5.0, 1},
        {-inf, 1},
        {std::nan(""), 1},
        {86400.0, 86400000},
        {1e300, MAX_WAIT_MS},
        {inf, MAX_WAIT_MS},
        {std::numeric_limits<double>::max(), MAX_WAIT_MS},
        {9.2e15, MAX_WAIT_MS},
    };
    for (const Case& c : cases) EXPECT_EQ(wait_milliseconds(c.seconds), c.ms) << c.seconds;
}

// Only that these waits come back: one that slept for an unclamped duration
// would hang here (the durations themselves are checked above). The wait
// runs in a child process under an alarm of the hang limit, so that a hang
// fails the case instead of stopping the run.
TEST(Clock, ShortAndInvalidWaitsReturn) {
    EXPECT_EXIT(
        {
            alarm(unsigned(std::chrono::seconds(kel::test::HANG_LIMIT).count()));
            wait(0.0001);
            wait(-1.0);
            wait(std::nan(""));
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "");
}

TEST(Clock, TimeIsSecondsSinceMidnight) {
    double plain = get_time(false, false);
    double precise = get_time(true, true);
    EXPECT_GE(plain, 0.0);
    EXPECT_LT(plain, 86400.0);
    EXPECT_EQ(plain, std::floor(plain));
    EXPECT_GE(precise, 0.0);
    EXPECT_LT(precise, 86400.0);
}

TEST(Clock, ZonesTakeTheSignFromTheOffsetAndFieldsFromItsMagnitude) {
    struct Case {
        int32_t minutes;
        uint32_t zone;
    } cases[] = {
        {0, 0},
        {330, 22},  // +05:30
        {-210, 78},  // -03:30: (0x10 + 3) x 4 + 2
        {-30, 0x40 | 2},  // -00:30 stays negative
        {-15, 0x40 | 1},
        {-195, 0x40 | 12 | 1},  // -03:15, not -03:45
        {-45, 0x40 | 3},
        {345, 20 | 3},  // +05:45
        {60, 4},
        {-60, 0x40 | 4},
        {840, 56},  // +14:00
        {-720, 0x40 | 48},  // -12:00
        {-10, 0},  // below a quarter: no zone, no sign
        {7, 0},
        {16 * 60, 63},  // beyond the four hour bits: clamped
        {INT32_MIN, 0x40 | 63},
        {INT32_MAX, 63},
    };
    for (const Case& c : cases) EXPECT_EQ(pack_zone(c.minutes), c.zone) << c.minutes;
}

TEST(Clock, DatePacking) {
    EXPECT_EQ(pack_date(2024, 2, 29, 330), (2024u << 17) | (2u << 12) | (29u << 7) | 22u);
    EXPECT_EQ(pack_date(1999, 12, 31, -210), (1999u << 17) | (12u << 12) | (31u << 7) | 78u);
    EXPECT_EQ(pack_date(2000, 1, 1, 0) & 0x10000u, 0u);
}

// The zone of local time comes from the process's time-zone setting.
class LocalZone : public testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        if (tz) saved_ = tz;
    }
    void TearDown() override {
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
        zone_changed();
    }
    std::optional<std::string> saved_;
};

TEST_F(LocalZone, DateCarriesTheLocalZone) {
    struct Case {
        const char* tz;  // POSIX form: the offset is west of UTC
        uint32_t zone;
    } cases[] = {
        {"XYZ3:30", 78},
        {"XYZ-5:30", 22},
        {"XYZ0:30", 0x42},
        {"UTC0", 0},
    };
    for (const Case& c : cases) {
        setenv("TZ", c.tz, 1);
        zone_changed();
        EXPECT_EQ(get_date(false) & 0x7F, c.zone) << c.tz;
        EXPECT_EQ(pack_zone(get_instant().offset_minutes), c.zone) << c.tz;
        EXPECT_EQ(get_date(true) & 0x7F, 0u) << c.tz;
    }
}

// The zone is read again when TZ is set through set_env (at once) and,
// when it changed by another road, at the first reading of a new second.
TEST_F(LocalZone, ZoneChangesShowWithoutAnnouncementWithinASecond) {
    ASSERT_TRUE(set_env("TZ", "XYZ-5:30"));
    EXPECT_EQ(get_instant().offset_minutes, 330);
    ASSERT_TRUE(set_env("TZ", "XYZ3"));
    EXPECT_EQ(get_instant().offset_minutes, -180);
    // Unannounced: the cached offset may serve until the second turns.
    setenv("TZ", "XYZ-2", 1);
    Instant first = get_instant();
    EXPECT_TRUE(first.offset_minutes == -180 || first.offset_minutes == 120) << first.offset_minutes;
    Instant later = first;
    for (int i = 0; i < 3000 && later.seconds == first.seconds; ++i) {
        wait(0.001);
        later = get_instant();
    }
    ASSERT_NE(later.seconds, first.seconds) << "the clock did not move";
    EXPECT_EQ(later.offset_minutes, 120);
}

// The time of day is UTC whatever the local zone, and the precise form
// carries the fraction of the second. Each reading is taken between two
// readings of the system clock and must lie between them, however long the
// machine kept the test waiting.
TEST_F(LocalZone, TimeIsUtcAndPreciseHasTheFraction) {
    setenv("TZ", "XYZ-5:30", 1);
    zone_changed();
    auto utc_now = [] {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        return now;
    };
    // Seconds from the whole second of `before` (its time of day) to t,
    // across midnight too; a reading between the two lies within
    // [0, span + 1), the whole second of `before` being up to 1 s early.
    auto read_between = [](double t, const timespec& before, const timespec& after) {
        double d = t - double(before.tv_sec % 86400);
        if (d < -43200.0) d += 86400.0;
        double span = double(after.tv_sec - before.tv_sec) + double(after.tv_nsec - before.tv_nsec) / 1e9;
        return d >= 0.0 && d < span + 1.0;
    };
    for (bool precise : {false, true}) {
        timespec before = utc_now();
        double t = get_time(false, precise);
        timespec after = utc_now();
        EXPECT_TRUE(read_between(t, before, after))
            << t << " read between " << before.tv_sec << " and " << after.tv_sec;
    }
    bool fraction = false;
    for (int i = 0; i < 5 && !fraction; ++i) {
        double t = get_time(false, true);
        fraction = t != std::floor(t);
        wait(0.001);
    }
    EXPECT_TRUE(fraction);
}

// Year, month and day are today's, in UTC and in local time: each agrees
// with the clock read before and after it. When midnight falls between the
// two readings, the date is taken again.
TEST(Clock, DateFieldsAreToday) {
    for (bool utc : {true, false}) {
        bool compared = false;
        for (int attempt = 0; attempt < 3 && !compared; ++attempt) {
            time_t before = time(nullptr);
            uint32_t d = get_date(utc);
            time_t after = time(nullptr);
            tm first{}, last{};
            if (utc) {
                gmtime_r(&before, &first);
                gmtime_r(&after, &last);
            } else {
                localtime_r(&before, &first);
                localtime_r(&after, &last);
            }
            if (first.tm_mday != last.tm_mday) continue;  // midnight came between
            compared = true;
            EXPECT_EQ(d >> 17, uint32_t(first.tm_year + 1900)) << utc;
            EXPECT_EQ((d >> 12) & 0xF, uint32_t(first.tm_mon + 1)) << utc;
            EXPECT_EQ((d >> 7) & 0x1F, uint32_t(first.tm_mday)) << utc;
            EXPECT_EQ(d & 0x10000u, 0u) << "no time of day";
        }
        EXPECT_TRUE(compared) << "the date changed during every attempt";
    }
}

}  // namespace
}  // namespace kel::platform
