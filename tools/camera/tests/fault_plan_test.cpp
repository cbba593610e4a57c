// SPDX-License-Identifier: MIT

#include "tools/camera/fault_plan.h"

#include <gtest/gtest.h>

namespace camera {
namespace {

struct Parsed {
    std::string text;
    std::string answer;
    int occurrence;
    int frame;
    FaultKind kind;
    int value;
};

class FaultSyntax : public ::testing::TestWithParam<Parsed> {};

TEST_P(FaultSyntax, IsParsed) {
    const Parsed& p = GetParam();
    Fault f = parse_fault(p.text);
    EXPECT_EQ(f.answer, p.answer);
    EXPECT_EQ(f.occurrence, p.occurrence);
    EXPECT_EQ(f.frame, p.frame);
    EXPECT_EQ(f.kind, p.kind);
    EXPECT_EQ(f.value, p.value);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, FaultSyntax,
    ::testing::Values(Parsed{"greeting1:drop", "greeting", 1, 0, FaultKind::drop, 0},
                      Parsed{"greeting2:late", "greeting", 1, 1, FaultKind::late, 0},
                      Parsed{"ping2#3:cut=120", "ping", 3, 1, FaultKind::cut, 120},
                      Parsed{"ping1#*:drop", "ping", every_occurrence, 0, FaultKind::drop, 0},
                      Parsed{"getdisk/0:delay=250", "getdisk", 1, 0, FaultKind::delay, 250},
                      Parsed{"chunk#2/last:crc", "chunk", 2, last_frame, FaultKind::crc, 0},
                      Parsed{"dirdl/3:body=300", "dirdl", 1, 3, FaultKind::body, 300},
                      Parsed{"unknown1/0:type=3", "unknown1", 1, 0, FaultKind::type, 3},
                      Parsed{"forgetf#*/0:vanish", "forgetf", every_occurrence, 0, FaultKind::vanish, 0},
                      Parsed{"usedisk/1:glue", "usedisk", 1, 1, FaultKind::glue, 0}));

TEST(FaultSyntax, SplitTakesItsPieces) {
    Fault f = parse_fault("namefordir/0:split=100,150,50");
    EXPECT_EQ(f.kind, FaultKind::split);
    EXPECT_EQ(f.pieces, (std::vector<int>{100, 150, 50}));
}

TEST(FaultSyntax, MistakesAreRefused) {
    for (const char* bad : {"drop", "getdisk:drop", "greeting3:drop", "greeting1#2:drop", "pong1:drop",
                            "getdisk/x:drop", "getdisk/0:smash", "getdisk/0:cut", "getdisk/0:cut=300",
                            "getdisk/0:drop=1", "chunk#0/0:drop", "getdisk/0:split=1,,2"})
        EXPECT_THROW(parse_fault(bad), std::invalid_argument) << bad;
}

TEST(FaultPlan, HitsOnlyTheNamedFrameOfTheNamedOccurrence) {
    FaultPlan plan;
    plan.add(parse_fault("chunk#2/last:drop"));
    plan.add(parse_fault("ping1#*:delay=5"));
    plan.add(parse_fault("dirdl/7:crc"));
    EXPECT_TRUE(plan.faults_for("chunk", 1, 3, 4).empty());
    EXPECT_TRUE(plan.faults_for("chunk", 2, 2, 4).empty());
    EXPECT_EQ(plan.faults_for("chunk", 2, 3, 4).size(), 1u);
    EXPECT_EQ(plan.faults_for("ping", 1, 0, 2).size(), 1u);
    EXPECT_EQ(plan.faults_for("ping", 5, 0, 2).size(), 1u);
    EXPECT_TRUE(plan.faults_for("ping", 5, 1, 2).empty());
    EXPECT_EQ(plan.unused(), (std::vector<std::string>{"dirdl/7:crc"}));
}

}  // namespace
}  // namespace camera
