// The default points series: a short Club Cup for novices, one race a
// round, and an Expert championship of three rounds of two motos each.
// Points follow the usual motocross table: 25, 22, 20, 18, 16, 15 and one
// less a place down to 1 point for 20th.
#include <string>
#include <vector>

#include "make_data.h"

namespace {

struct SeriesEventSpec {
    const char *name, *track;
    int minutes, laps;
    bool closes_round;
};

std::string points_line(bool scoring) {
    static const int k_points[20] = {25, 22, 20, 18, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
    std::string out;
    for (int i = 0; i < 40; i++) out += std::to_string(scoring && i < 20 ? k_points[i] : 0) + (i % 20 == 19 ? "\n" : " ");
    return out;
}

std::string series_file(const char *name, const char *skill, const std::vector<int> &numbers,
                        const std::vector<SeriesEventSpec> &events) {
    std::string out = "\"" + std::string(name) + "\"\n" + std::to_string(numbers.size()) + " " + skill + "\n";
    for (size_t i = 0; i < numbers.size(); i++) out += std::to_string(numbers[i]) + (i + 1 < numbers.size() ? " " : "\n");
    out += std::to_string(events.size()) + "\n";
    for (const SeriesEventSpec &e : events) {
        out += "\n\"" + std::string(e.name) + "\" " + e.track + " " + std::to_string(e.minutes) + " " +
               std::to_string(e.laps) + "\n";
        out += points_line(true);          // race points by place
        out += points_line(e.closes_round);   // series points by round position
    }
    return out;
}

}  // namespace

void make_series_add_files(std::vector<ArchiveMember> *members) {
    members->push_back({"series/club_cup.series",
                        series_file("Club Cup", "Novice", {20, 23, 26, 29, 31, 34, 35, 38, 39},
                                    {{"Club Cup 1: Vovezuzize", "vovezuzize", 0, 2, true},
                                     {"Club Cup 2: Flat", "flat", 0, 3, true},
                                     {"Club Cup 3: Vovezuzize Sprint", "vovezuzize", 3, 1, true}})});
    members->push_back({"series/expert_championship.series",
                        series_file("Expert Championship", "Expert",
                                    {40, 43, 45, 48, 50, 54, 57, 59, 61, 64, 67, 70, 73, 76, 79, 82, 86, 91, 96},
                                    {{"Round 1, Moto 1: Vovezuzize", "vovezuzize", 0, 3, false},
                                     {"Round 1, Moto 2: Vovezuzize", "vovezuzize", 0, 3, true},
                                     {"Round 2, Moto 1: Flat", "flat", 0, 4, false},
                                     {"Round 2, Moto 2: Flat", "flat", 0, 4, true},
                                     {"Round 3, Moto 1: Vovezuzize", "vovezuzize", 8, 2, false},
                                     {"Round 3, Moto 2: Vovezuzize", "vovezuzize", 8, 2, true}})});
}
