// Faults of a bad day, one option at a time and combined, each shown by its effect on the wire.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "protocol/wire_constants.h"
#include "tests/support/sim_runner.h"

using namespace simtest;

namespace {

// The query the wizard's connection probe sends before an upload. An unfaulted loader answers it
// with "U", and a query fault changes only the reply to these bytes.
const std::vector<std::uint8_t> kQuery = {0,    0,    0,    0,    0,    0, 0xFF, 0xFF, 0xFF,
                                          0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0,    0,    0};

} // namespace

// Each case gets a fresh simulator with its own fault options and sends three "dev" reads in a
// row, waiting up to 150 ms for each. It then hands the raw answers to the case's check, where an
// empty string means nothing came back in time.
TEST(SimFaults, InstrumentAnswers) {
    struct Case {
        const char* what;
        // set touches only the options the case is about; every other option keeps its SimOptions
        // default.
        std::function<void(SimOptions&)> set;
        // Checks the answers to three "dev" reads in a row.
        std::function<void(const std::vector<std::string>&)> check;
    };
    const Case cases[] = {
        {"mute", [](SimOptions& o) { o.mute = true; },
         [](const auto& a) {
             // All three reads stay unanswered, so muteness is not a one-off that a retry would
             // get past.
             EXPECT_EQ(a, (std::vector<std::string>{"", "", ""}));
         }},
        {"ignore the first two frames", [](SimOptions& o) { o.ignore_first = 2; },
         [](const auto& a) {
             // The first two frames are dropped whole, and only the third read gets an answer,
             // with a sound checksum.
             EXPECT_EQ(a[0], "");
             EXPECT_EQ(a[1], "");
             EXPECT_TRUE(parse_answer_frame(a[2]).checksum_ok);
         }},
        {"garbage", [](SimOptions& o) { o.garbage = true; },
         [](const auto& a) {
             for (const auto& answer : a) {
                 // Noise ends in a carriage return and is at least 14 characters long, but it
                 // never holds the '#' start and never passes the checksum. Comparing the first
                 // two answers shows the noise is not replayed.
                 ASSERT_GE(answer.size(), 14u);
                 EXPECT_EQ(answer.back(), '\r');
                 EXPECT_EQ(answer.find('#'), std::string::npos);
                 EXPECT_FALSE(parse_answer_frame(answer).checksum_ok);
             }
             EXPECT_NE(a[0], a[1]) << "noise is not the same every time";
         }},
        {"wrong checksum", [](SimOptions& o) { o.bad_checksum = true; },
         [](const auto& a) {
             // Only the checksum is spoiled: the hash is dev's, and the data arrives reversed, so
             // reversing it gives the device name. A reader must reject this answer on the
             // checksum alone.
             const FrameAnswer f = parse_answer_frame(a[0]);
             EXPECT_FALSE(f.checksum_ok);
             EXPECT_EQ(f.hash, wire::kHashDev);
             EXPECT_EQ(reversed(answer_data(f)), "QX470");
         }},
        {"error answer 0x33", [](SimOptions& o) { o.error_code = 0x33; },
         [](const auto& a) {
             // The error answer carries the error parameter's hash, with the configured code as
             // its single data byte, under a sound checksum.
             const FrameAnswer f = parse_answer_frame(a[0]);
             EXPECT_TRUE(f.checksum_ok);
             EXPECT_EQ(f.hash, wire::kHashNErr);
             EXPECT_EQ(answer_data(f), "\x33");
         }},
        {"another parameter's hash", [](SimOptions& o) { o.foreign_hash = true; },
         [](const auto& a) {
             // The checksum is sound, but the hash is neither dev's nor the error's, so a reader
             // that checks only the checksum would take another parameter's value.
             const FrameAnswer f = parse_answer_frame(a[0]);
             EXPECT_TRUE(f.checksum_ok);
             EXPECT_NE(f.hash, wire::kHashDev);
             EXPECT_NE(f.hash, wire::kHashNErr);
         }},
        {"break on a line that cannot carry one", [](SimOptions& o) { o.line_error = true; },
         [](const auto& a) { EXPECT_EQ(a[0], ""); }},
        {"first frame unheard, then another master's answers with bad checksums",
         [](SimOptions& o) {
             // The faults combine: the first frame is dropped, then the second answer fails both
             // the hash check and the checksum.
             o.ignore_first = 1;
             o.foreign_hash = true;
             o.bad_checksum = true;
         },
         [](const auto& a) {
             EXPECT_EQ(a[0], "");
             const FrameAnswer f = parse_answer_frame(a[1]);
             EXPECT_FALSE(f.checksum_ok);
             EXPECT_NE(f.hash, wire::kHashDev);
         }},
    };
    // SCOPED_TRACE names the case in any failure. Because each case builds its own simulator and
    // client, no fault carries over into the next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimOptions options;
        c.set(options);
        SimRunner sim(options);
        ASSERT_TRUE(sim.ok()) << sim.error();
        RawClient client(sim.path());
        std::vector<std::string> answers;
        for (int i = 0; i < 3; ++i)
            answers.push_back(client.Exchange(read_request("dev"), 150));
        c.check(answers);
    }
}

// Two reads meet two faults: the first frame is dropped and the second meets the line error. Each
// fault is logged once on its frame, and the line logs once that it cannot carry a break.
TEST(SimFaults, FaultsAreLogged) {
    SimOptions options;
    options.ignore_first = 1;
    options.line_error = true;
    SimRunner sim(options);
    ASSERT_TRUE(sim.ok()) << sim.error();
    RawClient client(sim.path());
    client.Exchange(read_request("dev"), 100);
    client.Exchange(read_request("dev"), 100);
    EXPECT_EQ(sim.Log({"\"event\":\"frame\"", "\"fault\":\"ignore-first\""}).size(), 1u);
    EXPECT_EQ(sim.Log({"\"event\":\"frame\"", "\"fault\":\"line-error\""}).size(), 1u);
    EXPECT_EQ(sim.Log({"\"event\":\"line\"", "cannot carry a break"}).size(), 1u);
}

// slow_gap_ms spaces the answer's characters. Receive records one arrival time per character,
// which the size check below confirms before the gaps are measured.
TEST(SimFaults, SlowAnswersTrickleWithoutLongSilences) {
    SimOptions options;
    options.slow_gap_ms = 60;
    SimRunner sim(options);
    ASSERT_TRUE(sim.ok()) << sim.error();
    RawClient client(sim.path());
    std::vector<Clock::time_point> times;
    client.Send(read_request("dev"));
    const std::string answer = client.Receive('\r', 1000, &times);
    ASSERT_TRUE(parse_answer_frame(answer).checksum_ok) << answer;
    ASSERT_EQ(times.size(), answer.size());
    // Slow: the characters come about 60 ms apart. A character read late on a loaded machine makes
    // its gap long and the next one short, so the slowness is read off the whole answer's span.
    const auto span =
        std::chrono::duration_cast<std::chrono::milliseconds>(times.back() - times.front()).count();
    // Each gap must average at least 50 ms rather than 60, which leaves room for timer jitter.
    // With a 14-character answer, the 13 gaps must span at least 650 ms.
    EXPECT_GE(span, static_cast<long long>(times.size() - 1) * 50);
    for (std::size_t i = 1; i < times.size(); ++i) {
        const auto gap =
            std::chrono::duration_cast<std::chrono::milliseconds>(times[i] - times[i - 1]).count();
        // No single gap may reach 400 ms, so the answer trickles steadily and never stalls in one
        // long silence before the rest comes.
        EXPECT_LT(gap, 400) << "character " << i;
    }
}

// For each bus protocol, the simulator is sent a wake probe for address 16. With bad_checksum set,
// parse_probe_answer must report kProbeBadChecksum, while the garbage case only needs the result
// not to be kProbeOk.
TEST(SimFaults, WakeAnswers) {
    struct Case {
        BusProtocol protocol;
        int link_mode;
        char end;
        bool garbage;
        int expected; // parse_probe_answer result; for garbage, any failure
    };
    const Case cases[] = {
        {BusProtocol::ModbusRtu, kLinkModbusRtu, '\0', false, kProbeBadChecksum},
        {BusProtocol::ModbusAscii, kLinkModbusAscii, '\n', false, kProbeBadChecksum},
        {BusProtocol::Dcon, kLinkDcon, '\r', false, kProbeBadChecksum},
        {BusProtocol::Dcon, kLinkDcon, '\r', true, kProbeBadChecksum},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(BusProtocolName(c.protocol));
        SimOptions options;
        options.protocol = c.protocol;
        // The two faults exclude each other: a garbage case sets only garbage, and every other
        // case sets only bad_checksum.
        options.bad_checksum = !c.garbage;
        options.garbage = c.garbage;
        SimRunner sim(options);
        ASSERT_TRUE(sim.ok()) << sim.error();
        RawClient client(sim.path());
        // DCON gets its own wake payload; Modbus RTU and Modbus ASCII share one payload and differ
        // only in framing.
        client.Send(c.link_mode == kLinkDcon ? build_probe_frame(c.link_mode, 16, wire::kDconWakePayload)
                                             : build_probe_frame(c.link_mode, 16, wire::kModbusWakePayload));
        // Modbus RTU has no end character, so its case passes '\0' and ends the read on a 100 ms
        // timeout. The other protocols wait up to 1000 ms for '\n' or '\r'.
        const std::string answer = client.Receive(c.end, c.end ? 1000 : 100);
        ASSERT_FALSE(answer.empty());
        if (c.garbage) {
            EXPECT_NE(answer.front(), '!');
            EXPECT_NE(parse_probe_answer(c.link_mode, answer).result, kProbeOk);
        } else {
            EXPECT_EQ(parse_probe_answer(c.link_mode, answer).result, c.expected);
        }
    }
}

// The simulator starts in the loader at 115200 and takes records 0 to 2 with "U". The rule then
// strikes record 3, the fourth. Its third field is the refusal byte for Refuse, the reply length
// for ShortReply, and zero where unused.
TEST(SimFaults, LoaderAtRecordThree) {
    const auto records = package_records();
    ASSERT_GE(records.size(), 5u);
    struct Case {
        const char* what;
        RecordFaultRule rule;
        std::function<void(const std::string&)> check;
    };
    const Case cases[] = {
        {"refuse", {RecordFault::Refuse, 3, 0x21}, [](const std::string& r) { EXPECT_EQ(r, "\x21"); }},
        {"silent", {RecordFault::Silent, 3, 0}, [](const std::string& r) { EXPECT_EQ(r, ""); }},
        {"two bytes", {RecordFault::ShortReply, 3, 2}, [](const std::string& r) { EXPECT_EQ(r.size(), 2u); }},
        {"three bytes",
         {RecordFault::ShortReply, 3, 3},
         [](const std::string& r) { EXPECT_EQ(r.size(), 3u); }},
        {"identity",
         {RecordFault::Identity, 3, 0},
         [](const std::string& r) { EXPECT_EQ(r, std::string("\x47\x12\x23\x05", 4)); }},
        {"identity of other firmware",
         {RecordFault::WrongIdentity, 3, 0},
         [](const std::string& r) {
             // The reply has the identity's four-byte length, but the first two bytes differ and
             // so does the second one alone, so no check on that byte accepts it.
             ASSERT_EQ(r.size(), 4u);
             EXPECT_NE(r.substr(0, 2), std::string("\x47\x12", 2));
             EXPECT_NE(r[1], '\x12') << "not accepted even by the low byte";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimOptions options;
        options.start_in_loader = true;
        options.record_faults = {c.rule};
        SimRunner sim(options);
        ASSERT_TRUE(sim.ok()) << sim.error();
        RawClient client(sim.path(), 115200);
        for (std::size_t i = 0; i < 3; ++i)
            ASSERT_EQ(client.Packet(records[i]), "U") << i;
        c.check(client.Packet(records[3], 150));
        // A resend of the same record meets the same fault; the record was not taken.
        c.check(client.Packet(records[3], 150));
        // Neither try at record 3 was counted, so Stop reports exactly the three records taken
        // before it.
        EXPECT_EQ(sim.Stop().records, 3u);
    }
}

// The silent fault at record 3 strikes the first upload. The second upload restarts from the query
// and record 0: without faults_every_upload, all records go through and the package is verified,
// while with it the upload stops at record 3 again.
TEST(SimFaults, LoaderFaultStrikesTheFirstUploadOnlyUnlessAskedForEvery) {
    const auto records = package_records();
    // The package has exactly 945 records, so i can equal records.size() only if every record was
    // answered "U".
    ASSERT_EQ(records.size(), 945u);
    for (const bool every : {false, true}) {
        SCOPED_TRACE(every ? "every upload" : "first upload");
        SimOptions options;
        options.start_in_loader = true;
        options.record_faults = {{RecordFault::Silent, 3, 0}};
        options.faults_every_upload = every;
        SimRunner sim(options);
        ASSERT_TRUE(sim.ok()) << sim.error();
        RawClient client(sim.path(), 115200);
        for (std::size_t i = 0; i < 3; ++i)
            ASSERT_EQ(client.Packet(records[i]), "U");
        EXPECT_EQ(client.Packet(records[3], 150), "");

        // The next upload, after the connection probe's query as the wizard sends it. Each answer
        // is awaited as long as the first ones (a loaded machine answers late); only the silent
        // record of an upload that meets the fault again costs that wait.
        EXPECT_EQ(client.Packet(kQuery), "U");
        std::size_t i = 0;
        // The loop ends at the first record not answered "U", so i counts the records this upload
        // got through. With every set, that is 3.
        while (i < records.size() && client.Packet(records[i]) == "U")
            ++i;
        EXPECT_EQ(i, every ? 3u : records.size());
        EXPECT_EQ(sim.Stop().verified, !every);
    }
}

// With Cut at record 2, two records are taken, the third gets no reply, and the simulator closes
// the line.
TEST(SimFaults, LoaderCutsTheLine) {
    const auto records = package_records();
    ASSERT_GE(records.size(), 3u);
    SimOptions options;
    options.start_in_loader = true;
    options.record_faults = {{RecordFault::Cut, 2, 0}};
    SimRunner sim(options);
    ASSERT_TRUE(sim.ok()) << sim.error();
    RawClient client(sim.path(), 115200);
    ASSERT_EQ(client.Packet(records[0]), "U");
    ASSERT_EQ(client.Packet(records[1]), "U");
    EXPECT_EQ(client.Packet(records[2], 500), "");
    // This read's result is unused; it gives the client a chance to see the line close before
    // HungUp is asked.
    client.Receive('\0', 200);
    EXPECT_TRUE(client.HungUp());
    const SimStatus status = sim.Stop();
    // After the cut the simulator is still in the loader and unverified, and the cut is logged
    // once as a state change.
    EXPECT_TRUE(status.in_loader);
    EXPECT_FALSE(status.verified);
    EXPECT_EQ(sim.Log({"\"event\":\"state\"", "\"state\":\"cut\""}).size(), 1u);
}

// error_only limits error_code to the named parameter: "dev" answers normally, while "ver" gets
// the error answer with the code as its data.
TEST(SimFaults, ErrorAnswerForOneParameterOnly) {
    SimOptions options;
    options.error_code = 0x28;
    options.error_only = "ver";
    SimRunner sim(options);
    ASSERT_TRUE(sim.ok()) << sim.error();
    RawClient client(sim.path());
    const FrameAnswer dev = parse_answer_frame(client.Exchange(read_request("dev"), 300));
    ASSERT_TRUE(dev.checksum_ok);
    EXPECT_EQ(dev.hash, wire::kHashDev);
    EXPECT_EQ(reversed(answer_data(dev)), "QX470");
    const FrameAnswer ver = parse_answer_frame(client.Exchange(read_request("ver"), 300));
    ASSERT_TRUE(ver.checksum_ok);
    EXPECT_EQ(ver.hash, wire::kHashNErr);
    EXPECT_EQ(answer_data(ver), "\x28");
}

// query_fault changes only the reply to the query: a refusal byte, the first two or three identity
// bytes, or silence. Records are still taken afterwards, and the fault is logged once under a
// "query-" tag.
TEST(SimFaults, LoaderQueryAnswers) {
    struct Case {
        const char* what;
        QueryFault fault;
        int value;
        std::string reply;
    };
    const Case cases[] = {
        {"refused with 0x00", QueryFault::Refuse, 0, std::string(1, '\0')},
        {"refused with 0x21", QueryFault::Refuse, 0x21, "\x21"},
        {"two bytes of the identity", QueryFault::ShortReply, 2, std::string("\x47\x12", 2)},
        {"three bytes of the identity", QueryFault::ShortReply, 3, std::string("\x47\x12\x23", 3)},
        {"silent", QueryFault::Silent, 0, ""},
    };
    const auto records = package_records();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimOptions options;
        options.start_in_loader = true;
        options.query_fault = c.fault;
        options.query_fault_value = c.value;
        SimRunner sim(options);
        ASSERT_TRUE(sim.ok()) << sim.error();
        RawClient client(sim.path(), 115200);
        EXPECT_EQ(client.Packet(kQuery, 150), c.reply);
        // Only the query is answered otherwise: records are taken as usual.
        EXPECT_EQ(client.Packet(records[0]), "U");
        EXPECT_EQ(sim.Log({"\"kind\":\"query\"", "\"fault\":\"query-"}).size(), 1u);
    }
}

// A held line refuses to open with EIO. errno is saved right after open because close could
// overwrite it before the check.
TEST(SimFaults, HeldLineCannotBeOpened) {
    SimOptions options;
    options.held = true;
    SimRunner sim(options);
    ASSERT_TRUE(sim.ok()) << sim.error();
    const int fd = open(sim.path().c_str(), O_RDWR | O_NOCTTY);
    const int error = errno;
    if (fd >= 0)
        close(fd);
    EXPECT_LT(fd, 0) << "a held line is not opened, not even by root";
    EXPECT_EQ(error, EIO);
}
