/*
 * Runs vorga's main routine in this process with stdout and stderr captured, pulls the trail's
 * transition names out of its output, and builds the two-wide-conditions prefix by hand with
 * 1-based place, transition and event numbers.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "prefix_fixture.h"
#include "vorga.h"

namespace vorga_test {

VorgaRun run_vorga(const std::vector<std::string>& args) {
    std::vector<std::string> a{"vorga"};
    a.insert(a.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of a, so a must not change until vorga_main returns.
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    VorgaRun r;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    r.code = vorga::vorga_main(static_cast<int>(a.size()), argv.data());
    r.out = testing::internal::GetCapturedStdout();
    r.err = testing::internal::GetCapturedStderr();
    return r;
}

bool trail_of(const std::string& out, std::vector<std::string>& names) {
    names.clear();
    const std::string key = "YES\n_SEQUENCE:\n";
    std::size_t p = out.find(key);
    if (p == std::string::npos) return false;
    p += key.size();
    // With no newline after the key, end is npos and substr takes the rest of the output.
    std::size_t end = out.find('\n', p);
    std::string line = out.substr(p, end - p);
    std::stringstream ss(line);
    std::string item;
    while (std::getline(ss, item, ','))
        if (!item.empty()) names.push_back(item);
    return true;
}

Prefix two_wide_conditions(std::uint32_t n) {
    // Events: Pi is i, Qi is n+i, Ei is 2n+i, Fi is 3n+i.
    Prefix p;
    p.places = {"w", "v", "i", "a", "b", "d"};
    p.transitions = {"p", "q", "e", "f"};
    // Transition 1 + i / n numbers the events in blocks; with n = 2, events 1–2 are p, 3–4 q, 5–6
    // e, 7–8 f.
    for (std::uint32_t i = 0; i < 4 * n; ++i) p.add_event(1 + i / n);
    std::vector<std::uint32_t> w, v;
    for (std::uint32_t i = 1; i <= n; ++i) w.push_back(2 * n + i);
    // With n = 2, V goes to E1, E2, then F1, F2.
    for (std::uint32_t i = 1; i <= 4 && i <= n; ++i) v.push_back(2 * n + i);
    for (std::uint32_t i = 1; i <= n; ++i) v.push_back(3 * n + i);
    p.add_condition(1, 0, w);
    p.add_condition(2, 0, v);
    for (std::uint32_t i = 1; i <= n; ++i) {
        p.add_condition(3, 0, {i, n + i});
        p.add_condition(4, i, {2 * n + i});
        p.add_condition(5, n + i, {3 * n + i});
        p.add_condition(6, 2 * n + i);
        p.add_condition(6, 3 * n + i);
    }
    return p;
}

}  // namespace vorga_test
