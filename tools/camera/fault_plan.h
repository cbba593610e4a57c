// SPDX-License-Identifier: MIT
// Faults the camera injects into the frames it sends, on request.
//
// Syntax of one fault: WHERE:WHAT
//   WHERE  greeting1 | greeting2 | ping1[#K] | ping2[#K] | ANSWER[#K]/FRAME
//          ANSWER is a request name (unknown1 getdisk usedisk namefordir
//          nameforfile prepdirdl prepfdl dirdl forgetd forgetf chunk) or
//          greeting / ping; K is the 1-based occurrence of that answer in
//          the run (default 1, '*' for every occurrence); FRAME is the
//          0-based frame of the answer or 'last', its closing frame; or
//          'request', the K-th request of that name that arrives.
//   WHAT   drop | late | delay=MS | cut=N | split=A,B,... | bytes | glue |
//          crc | marker | flip=BIT | body=N | type=N | top-bit | more |
//          fewer | vanish | silent
//          | unheard (only on a request: taken as damaged, never answered)
#pragma once

#include <string>
#include <vector>

namespace camera {

enum class FaultKind {
    drop,
    late,
    delay,
    cut,
    split,
    bytes,
    glue,
    crc,
    marker,
    flip,
    body,
    type,
    top_bit,
    more,
    fewer,
    vanish,
    silent,
    unheard
};

// Frame byte that `more` sends twice and `fewer` leaves out: the middle of
// the body (frame bytes 5-296), so that both markers are built right and
// only the length on the line is wrong.
constexpr int slipped_byte = 150;

constexpr int every_occurrence = 0;
constexpr int last_frame = -1;
// The FRAME of a fault on a request the camera receives.
constexpr int request_frame = -2;

struct Fault {
    std::string answer;  // "greeting", "ping" or a request name
    int occurrence = 1;  // 1-based, or every_occurrence
    int frame = 0;       // 0-based, or last_frame
    FaultKind kind = FaultKind::drop;
    int value = 0;            // delay=MS, cut=N, flip=BIT, body=N, type=N
    std::vector<int> pieces;  // split=A,B,...
    std::string text;         // as written, for the event log
};

// Throws std::invalid_argument with a message that names the problem.
Fault parse_fault(const std::string& text);

// All requested faults; hands out those that hit one frame and remembers
// which were used so that unused ones can be reported at the end.
class FaultPlan {
public:
    void add(const Fault& fault);
    // Faults for frame `index` of the `occurrence`-th answer named `answer`,
    // which has `frame_count` frames.
    std::vector<const Fault*> faults_for(const std::string& answer, int occurrence, int index,
                                         int frame_count);
    // Whether the `occurrence`-th request named `answer` that arrives is to
    // be taken as damaged (fault `unheard`).
    bool unheard(const std::string& answer, int occurrence);
    std::vector<std::string> unused() const;
    bool empty() const { return faults_.empty(); }

private:
    std::vector<Fault> faults_;
    std::vector<bool> used_;
};

}  // namespace camera
