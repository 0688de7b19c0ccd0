// The boot loader's decisions without a line: its link settings in the settings parameters, the
// reply forms and the pages they lead to, the time estimate and the time texts.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ids_texts.h"
#include "loader/connection_probe.h"
#include "loader/outcome_texts.h"
#include "loader/upload.h"
#include "protocol/device_ops.h"
#include "protocol/exchange.h"
#include "serial/sio.h"
#include "tests/support/loader_settings.h"

namespace {

using loadertest::Value;

// Package header shared by the loader tests: firmware id 0x4712 and loader version 0x2305 by
// default, which the four-byte replies are compared against; loader_stop_keep holds the stop-bit
// code in its low nibble and the keep mask in its high nibble, as the tests below build it.
PackageHeader Header(std::uint16_t firmware_id = 0x4712, std::uint16_t loader_version = 0x2305) {
    PackageHeader header{};
    header.firmware_id = firmware_id;
    header.loader_version = loader_version;
    header.loader_baud_code = 12;               // 115200
    header.loader_frame_codes = 0x2 << 4 | 0x1; // 7 data bits, even parity
    header.loader_stop_keep = 0x1;              // two stop bits, keep mask below
    return header;
}

// The high nibble 0x8 is the keep bit of the baud rate; data length, parity and stop bits take the
// loader's values whether or not the mask is honoured.
TEST(LoaderLinkSettings, KeepMaskLeavesTheUsersBaudRateWhenHonouredOnly) {
    PackageHeader header = Header();
    header.loader_stop_keep = 0x8 << 4 | 0x1;
    for (bool honour : {false, true}) {
        SCOPED_TRACE(honour);
        ParameterMap map;
        loadertest::AddLinkSettings(map, "COM3");
        // With honour false the mask is ignored, so the header's 115200 overwrites the user's
        // 9600.
        ApplyLoaderLinkSettings(map, header, honour);
        EXPECT_EQ(Value(map, "bps"), honour ? "9600" : "115200");
        EXPECT_EQ(Value(map, "len"), "7");
        EXPECT_EQ(Value(map, "prty"), "Чет");
        EXPECT_EQ(Value(map, "sbit"), "2");
        // The settings that are no loader link settings are left alone.
        EXPECT_EQ(Value(map, "port"), "COM3");
        EXPECT_EQ(Value(map, "Addr"), "16");
    }
}

// The keep-mask bits map one to one: 0x1 stop bits, 0x2 data length, 0x4 parity, 0x8 baud rate.
TEST(LoaderLinkSettings, EachKeepBitKeepsItsOwnSetting) {
    const struct {
        unsigned mask;
        const char* kept;
    } cases[] = {{0x1, "sbit"}, {0x2, "len"}, {0x4, "prty"}, {0x8, "bps"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kept);
        PackageHeader header = Header();
        header.loader_stop_keep = static_cast<std::uint8_t>(c.mask << 4 | 0x1);
        // before keeps the untouched defaults for comparison; the settings that are not kept must
        // change, which needs the defaults to differ from the header's 7 bits, even parity, two
        // stop bits and 115200.
        ParameterMap map, before;
        loadertest::AddLinkSettings(map, "COM3");
        loadertest::AddLinkSettings(before, "COM3");
        ApplyLoaderLinkSettings(map, header, true);
        for (const char* name : {"sbit", "len", "prty", "bps"}) {
            if (std::strcmp(name, c.kept) == 0)
                EXPECT_EQ(Value(map, name), Value(before, name)) << name;
            else
                EXPECT_NE(Value(map, name), Value(before, name)) << name;
        }
    }
}

TEST(LoaderLinkSettings, CodeOutsideTheListGivesNoDataAndMissingSettingsAreSkipped) {
    PackageHeader header = Header();
    // A code equal to the list size points one past the last listed rate, so no rate can be looked
    // up for it.
    header.loader_baud_code = static_cast<std::uint8_t>(ListedRates().size()); // one past "115200"
    ParameterMap map;
    // Only the baud setting exists here, added under the name bPS, and the test expects it to be
    // written and read through bps.
    loadertest::AddSetting(map, "bPS", ListedRatesText(':'), 6);
    // The unlisted code writes kNoData into the baud setting, and settings the map lacks are
    // skipped rather than created.
    ApplyLoaderLinkSettings(map, header, false);
    EXPECT_EQ(Value(map, "bps"), kNoData);
    EXPECT_EQ(map.size(), 1u); // nothing was created for the missing three
}

// One probe reply: send_result is the exchange's result code, reply holds the bytes received,
// converter_mode is the converter setting, probe is the page JudgeProbeReply should give, and
// judged is the kind JudgeLoaderReply should give.
struct ReplyCase {
    const char* what;
    int send_result;
    std::vector<std::uint8_t> reply;
    std::int32_t converter_mode;
    PageOutcome probe;
    LoaderReply judged;
    int upload;
};

TEST(LoaderReplies, EveryReplyFormGivesItsPageAndUploadResult) {
    // begin and no_carrier are the outcomes shared by several rows.
    const PageOutcome begin{WizardPage::BeginDown, 0, false};
    const PageOutcome no_carrier{WizardPage::NoCarrierLoad, 0, false};
    // Four-byte replies are read as two big-endian words, firmware id then loader version, and
    // compared with 0x4712 and 0x2305. In semi-automatic converter mode a difference only in the
    // id's high byte still fits, a low-byte difference does not, and in automatic mode either byte
    // counts. Replies of 2 or 3 bytes, silence and line errors all lead to the no-carrier page.
    const ReplyCase cases[] = {
        {"U", kPacketReply, {'U'}, 0, begin, LoaderReply::Accepted, kUploadDone},
        {"0x00",
         kPacketReply,
         {0x00},
         0,
         {WizardPage::NoLoading, IDR_RTF_159, false},
         LoaderReply::Refused,
         kUploadRefused},
        {"identity that fits",
         kPacketReply,
         {0x47, 0x12, 0x23, 0x05},
         0,
         begin,
         LoaderReply::FittingIdentity,
         kUploadRefused},
        {"foreign identifier",
         kPacketReply,
         {0x12, 0x34, 0x23, 0x05},
         0,
         {WizardPage::NoLoading, IDR_RTF_157, false},
         LoaderReply::ForeignFirmware,
         kUploadForeignFirmware},
        {"foreign loader",
         kPacketReply,
         {0x47, 0x12, 0x56, 0x78},
         0,
         {WizardPage::NoLoading, IDR_RTF_158, false},
         LoaderReply::ForeignLoader,
         kUploadForeignLoader},
        {"high byte differs, automatic",
         kPacketReply,
         {0x99, 0x12, 0x23, 0x05},
         kConverterAutomatic,
         {WizardPage::NoLoading, IDR_RTF_157, false},
         LoaderReply::ForeignFirmware,
         kUploadForeignFirmware},
        {"high byte differs, semi-automatic",
         kPacketReply,
         {0x99, 0x12, 0x23, 0x05},
         kConverterSemiAutomatic,
         begin,
         LoaderReply::FittingIdentity,
         kUploadRefused},
        {"low byte differs, semi-automatic",
         kPacketReply,
         {0x47, 0x13, 0x23, 0x05},
         kConverterSemiAutomatic,
         {WizardPage::NoLoading, IDR_RTF_157, false},
         LoaderReply::ForeignFirmware,
         kUploadForeignFirmware},
        {"2 bytes", kPacketReply, {0x47, 0x12}, 0, no_carrier, LoaderReply::Unusable, kUploadNoReply},
        {"3 bytes", kPacketReply, {0x47, 0x12, 0x23}, 0, no_carrier, LoaderReply::Unusable, kUploadNoReply},
        {"silence", kPacketTimeout, {}, 0, no_carrier, LoaderReply::Unusable, kUploadNoReply},
        {"line errors", kPacketLineErrors, {}, 0, no_carrier, LoaderReply::Unusable, kUploadNoReply},
    };
    const PackageHeader header = Header();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Sentinel words show whether the judge wrote the identity; replies that are not four
        // bytes must leave them as they are.
        LoaderIdentityWords identity{0xAAAA, 0xBBBB};
        const PageOutcome outcome =
            JudgeProbeReply(c.send_result, c.reply.data(), static_cast<unsigned>(c.reply.size()), header,
                            c.converter_mode, identity);
        EXPECT_EQ(outcome.page, c.probe.page);
        EXPECT_EQ(outcome.text_id, c.probe.text_id);
        // None of these outcomes turns the page's text on.
        EXPECT_FALSE(outcome.text_enabled);
        if (c.reply.size() == 4) {
            // Kept in every 4-byte case, for the outcome pages to show.
            EXPECT_EQ(identity.firmware_id, c.reply[0] << 8 | c.reply[1]);
            EXPECT_EQ(identity.loader_version, c.reply[2] << 8 | c.reply[3]);
        } else {
            EXPECT_EQ(identity.firmware_id, 0xAAAA);
        }
        // JudgeLoaderReply, given the same inputs and a fresh identity, names the kind of reply
        // behind the page.
        LoaderIdentityWords again{};
        EXPECT_EQ(JudgeLoaderReply(c.send_result, c.reply.data(), static_cast<unsigned>(c.reply.size()),
                                   header, c.converter_mode, again),
                  c.judged);
    }
}

// Each result code maps to a page and a text id; cancelled, killed and the plain value 3 stay on
// the current page with no text.
TEST(LoaderReplies, UploadResultsLeadToTheirPages) {
    const struct {
        int result;
        PageOutcome outcome;
    } cases[] = {
        {kUploadDone, {WizardPage::EndLoading, 0, false}},
        {kUploadCancelled, {WizardPage::Stay, 0, false}},
        {kUploadForeignFirmware, {WizardPage::NoLoading, IDR_RTF_157, false}},
        {kUploadForeignLoader, {WizardPage::NoLoading, IDR_RTF_158, false}},
        {kUploadRefused, {WizardPage::NoLoading, IDR_RTF_159, false}},
        {kUploadNoReply, {WizardPage::NoCarrierLoad, 0, false}},
        {kUploadPortFailed, {WizardPage::NoLoading, IDR_RTF_186, false}},
        {kUploadInterrupted, {WizardPage::NoLoading, IDR_RTF_195, false}},
        {kUploadPortLost, {WizardPage::NoLoading, IDR_RTF_210, false}},
        {kUploadUncertain, {WizardPage::NoLoading, IDR_RTF_190, false}},
        {kUploadLineNoise, {WizardPage::NoLoading, IDR_RTF_225, false}},
        {kUploadVerified, {WizardPage::EndLoading, IDR_RTF_220, false}},
        {kUploadUnconfirmed, {WizardPage::EndLoading, IDR_RTF_221, false}},
        {kUploadOldFirmware, {WizardPage::NoLoading, IDR_RTF_222, false}},
        {kUploadLoaderStays, {WizardPage::NoLoading, IDR_RTF_223, false}},
        {kUploadLastAnswerLost, {WizardPage::NoLoading, IDR_RTF_224, false}},
        {kUploadGatewayLost, {WizardPage::NoLoading, IDR_RTF_211, false}},
        {kUploadKilled, {WizardPage::Stay, 0, false}},
        {3, {WizardPage::Stay, 0, false}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UploadOutcome(c.result), c.outcome) << c.result;
}

// What the instrument says after the last record decides, beside whether the loader acknowledged
// every record: never the end page for an instrument that does not run the package's version or
// whose loader still answers, and never a failure for one that runs it.
TEST(LoaderReplies, TheInstrumentsWordAfterItsRestartDecides) {
    // acknowledged says whether the loader acknowledged every record; word is what the instrument
    // answered after its restart.
    const struct {
        bool acknowledged;
        AfterBoot word;
        int result;
        bool loaded;
    } cases[] = {
        {true, AfterBoot::PackageVersion, kUploadVerified, true},
        {false, AfterBoot::PackageVersion, kUploadVerified, true}, // it runs the image: it took it all
        {true, AfterBoot::OtherFirmware, kUploadOldFirmware, false},
        {false, AfterBoot::OtherFirmware, kUploadOldFirmware, false},
        {true, AfterBoot::LoaderAnswers, kUploadLoaderStays, false},
        {false, AfterBoot::LoaderAnswers, kUploadLoaderStays, false},
        {true, AfterBoot::Silent, kUploadUnconfirmed, true}, // settings changed by the factory region
        {false, AfterBoot::Silent, kUploadLastAnswerLost, false},
        {true, AfterBoot::Cancelled, kUploadCancelled, false},
        {false, AfterBoot::Cancelled, kUploadCancelled, false},
    };
    // A silent instrument counts as loaded only when every record was acknowledged, and otherwise
    // the last answer is taken as lost; a cancel gives the same result either way.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.acknowledged << " " << static_cast<int>(c.word));
        const int result = UploadResultAfterBoot(c.acknowledged, c.word);
        EXPECT_EQ(result, c.result);
        // UploadLoaded and reaching the end page must agree for every result.
        EXPECT_EQ(UploadLoaded(result), c.loaded);
        EXPECT_EQ(UploadOutcome(result).page == WizardPage::EndLoading, c.loaded);
    }
    // A package without records sends nothing, and nothing restarts.
    EXPECT_TRUE(UploadLoaded(kUploadDone));
}

// zflash prints the outcome page's text for every result an upload or the probe can end with.
TEST(LoaderReplies, EveryOutcomeTextHasItsLines) {
    // Text ids are gathered from every result code from 0 to kUploadKilled, then from probe
    // replies of 0 to 4 'U' bytes under send results 0 to 4, so every text either path can show
    // gets checked.
    std::vector<int> ids;
    for (int result = 0; result <= kUploadKilled; ++result)
        ids.push_back(UploadOutcome(result).text_id);
    LoaderIdentityWords identity;
    const PackageHeader header{};
    for (int send_result : {0, 1, 2, 3, 4})
        for (unsigned length = 0; length <= 4; ++length) {
            const std::uint8_t reply[4] = {'U', 'U', 'U', 'U'};
            ids.push_back(JudgeProbeReply(send_result, reply, length, header, 0, identity).text_id);
        }
    for (int id : ids) {
        // Id 0 is what the outcome tables give for pages without a text, so there is nothing to
        // print.
        if (id == 0)
            continue;
        // Even with empty facts, each text must give a non-empty first line.
        const std::vector<std::string> lines = OutcomeTextLines(id, header, OutcomeFacts{});
        ASSERT_FALSE(lines.empty()) << "text " << id;
        EXPECT_FALSE(lines.front().empty()) << "text " << id;
    }
}

TEST(UploadEstimate, SuppliedPackageAtTheLoaderLinkTakesFourMinutesFiftyNine) {
    const FirmwarePackage package = loadertest::SuppliedPackage();
    ASSERT_EQ(package.records.size(), 945u);
    SerialSettings loader_link;
    loader_link.baud_rate = 115200;
    loader_link.ParityCode = 3;
    const double char_time = CharacterTimeMs(loader_link);
    std::uint32_t total = 0;
    // With no records done, the call stores its whole estimate in total, so total and the returned
    // time match.
    const std::uint32_t seconds =
        EstimateUploadSeconds(package, char_time, 0, 0.0, PerRecordOverheadSeconds(char_time), total);
    EXPECT_EQ(seconds, 299u);
    EXPECT_EQ(total, 299u);
    EXPECT_EQ(FormatMinutesSeconds(seconds), "4:59");
    // Each label is followed by a space, the minutes right-aligned in five characters, a colon and
    // two-digit seconds.
    EXPECT_EQ(FormatUploadTime(0, seconds), "Прошло:     0:00\nОсталось:     4:59");
}

TEST(UploadEstimate, TheUploadsLinkCountsNotTheLinkTheInstrumentWasReachedAt) {
    // The instrument answered at 9600 baud with even parity and two stop bits; the upload runs at
    // the loader's 115200 baud, 4:59 for the supplied package. With the keep bit of the baud rate
    // the upload keeps the user's 9600 baud, and so does the estimate. The parameters stay.
    const FirmwarePackage package = loadertest::SuppliedPackage();
    // Without the keep bit the upload runs at the loader's 115200 baud and takes 299 s; with 0x8
    // it keeps 9600 and the same package needs 466 s.
    const struct {
        std::uint8_t keep_mask;
        std::uint32_t baud;
        std::uint32_t seconds;
    } cases[] = {{0x0, 115200, 299}, {0x8, 9600, 466}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keep_mask);
        PackageHeader header = package.header;
        // Only the high nibble changes; the package's own stop code stays in the low nibble.
        header.loader_stop_keep = static_cast<std::uint8_t>(c.keep_mask << 4 | header.LoaderStopCode());
        ParameterMap map;
        loadertest::AddLinkSettings(map, "COM3");
        Parameter* parameter = nullptr;
        ASSERT_TRUE(FindParameter(map, "prty", parameter));
        parameter->set_value_text("Чет");
        ASSERT_TRUE(FindParameter(map, "sbit", parameter));
        parameter->set_value_text("2");
        SerialSettings reached;
        // reached is the link the instrument was found at, built from the map: 9600 baud with the
        // parity and stop bits set just above.
        apply_link_settings(map, reached);
        ASSERT_EQ(reached.baud_rate, 9600u);

        // The upload link follows the header's loader settings rather than reached, except where
        // the keep mask keeps the user's value, and the map keeps its values, as the last three
        // checks confirm.
        const SerialSettings upload = UploadLinkSettings(map, header, reached);
        EXPECT_EQ(upload.baud_rate, c.baud);
        EXPECT_EQ(upload.ParityCode, 3);
        EXPECT_EQ(upload.stop_bits, 1);
        const double char_time = CharacterTimeMs(upload);
        std::uint32_t total = 0;
        EXPECT_EQ(
            EstimateUploadSeconds(package, char_time, 0, 0.0, PerRecordOverheadSeconds(char_time), total),
            c.seconds);
        EXPECT_EQ(Value(map, "bps"), "9600");
        EXPECT_EQ(Value(map, "prty"), "Чет");
        EXPECT_EQ(Value(map, "sbit"), "2");
    }
}

TEST(UploadEstimate, RemainingTimeScalesWithHowTheRecordsSoFarWent) {
    FirmwarePackage package;
    package.records.assign(10, std::vector<std::uint8_t>(49)); // 99 characters each
    // Ten milliseconds a character and no overhead: 0.99 s per record, 9.9 s in all.
    std::uint32_t total = 0;
    // The 9.9 s comes out as 10, and this first call stores it in total.
    EXPECT_EQ(EstimateUploadSeconds(package, 10.0, 0, 0.0, 0.0, total), 10u);
    EXPECT_EQ(total, 10u);
    // Half the records took 10 s, twice the estimate: the remaining 4.95 s count double. Calls
    // after the first record leave the stored total alone.
    EXPECT_EQ(EstimateUploadSeconds(package, 10.0, 5, 10.0, 0.0, total), 10u);
    // With a total of 10, five of ten records should take 5 s; 2.5 s is half that pace, so the
    // remaining 4.95 s shrink to about 2.5 s and 2 is expected.
    EXPECT_EQ(EstimateUploadSeconds(package, 10.0, 5, 2.5, 0.0, total), 2u);
    EXPECT_EQ(total, 10u);
    // A stored total of 0 leaves the estimate unscaled; past the last record nothing remains.
    total = 0;
    // Unscaled, five records at 0.99 s plus 0.5 s of overhead each leave 7.45 s, returned as 7.
    EXPECT_EQ(EstimateUploadSeconds(package, 10.0, 5, 100.0, 0.5, total), 7u);
    EXPECT_EQ(EstimateUploadSeconds(package, 10.0, 10, 100.0, 0.5, total), 0u);
    EXPECT_EQ(total, 0u);
    // Without records the whole upload is estimated at 0.
    FirmwarePackage empty;
    // The 99 shows that the call with no records done overwrites total even for an empty package.
    total = 99;
    EXPECT_EQ(EstimateUploadSeconds(empty, 10.0, 0, 0.0, 0.3, total), 0u);
    EXPECT_EQ(total, 0u);
}

TEST(UploadEstimate, TimeTextsRightAlignMinutesAndPadSeconds) {
    // With no character time the overhead is 0.3 s per record; at 25 ms a character it is 0.4 s.
    EXPECT_DOUBLE_EQ(PerRecordOverheadSeconds(0.0), 0.3);
    EXPECT_DOUBLE_EQ(PerRecordOverheadSeconds(25.0), 0.4);
    // 3600 s reads 60:00: minutes are never carried into hours.
    EXPECT_EQ(FormatUploadTime(125, 3600), "Прошло:     2:05\nОсталось:    60:00");
    // 99999 minutes fill the five-character minute field exactly, so only one space follows the
    // label.
    EXPECT_EQ(FormatUploadTime(99999 * 60 + 59, 0), "Прошло: 99999:59\nОсталось:     0:00");
    EXPECT_EQ(FormatMinutesSeconds(3600), "60:00");
    EXPECT_EQ(FormatMinutesSeconds(125), "2:05");
    EXPECT_EQ(FormatMinutesSeconds(0), "0:00");
}

} // namespace
