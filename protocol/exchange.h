// The exchange engine: the device link through which every request reaches the instrument, with
// its retries, answer checks, result codes and error texts.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "protocol/parameter.h"
#include "protocol/probe_codes.h"
#include "serial/sio.h"

// Texts the pages compare and show.
inline constexpr const char* kTextTimeout = "Таймаут при передаче данных (нет связи)";
inline constexpr const char* kTextLostStart = "Потеря начала посылки.";
inline constexpr const char* kTextBadChecksum = "Ошибка в контрольной сумме ответа";
inline constexpr const char* kTextOtherMaster =
    "Пришла посылка с кодом команды, отличным от посланной и от n.Err.\n"
    "Возможно в сети RS-485 присутствует прибор со включенной функцией \"Мастер\"";
inline constexpr const char* kTextUndecodable = "Не могу раскодировать ответ";

// Results of exchange_parameter in link mode 1 (TULM); in link modes 2 to 4 it returns the wake
// probe's (protocol/probe_codes.h).
enum : int {
    kExchangeOk = 0,
    kExchangeFailed = 1,      // time-out, lost start, checksum, other hash, error answer
    kExchangeUndecodable = 2, // the data does not decode
    kExchangeEditForbidden = 51,
};

// Results of send_raw_packet.
enum : int {
    kPacketReply = 0,
    kPacketTimeout = 1,
    kPacketLineErrors = 2,
    kPacketUncertain = 3, // more answers came than packets were sent: whose is whose is unknown
    kPacketPortGone = 4,  // the port's device has gone: returned at once, without resends
    kPacketNotEncoded = -1,
};

// The boot loader's answers that the link still waits for. The loader answers every packet it
// receives, once and in order; the program sends a copy of a packet whose answer did not come in
// time. So every copy may draw an answer of its own, and such an answer must never be read as the
// answer to a later packet.
struct LoaderAnswerLedger {
    // Answers owed for copies already sent, not yet arrived.
    unsigned owed = 0;
    // Answers once owed and waited for in vain: lost on the line, or copies the loader never got.
    // While any is counted, one of them might still arrive late.
    unsigned given_up = 0;
    // The longest a packet of this loader session waited for its first answer, in milliseconds.
    std::uint32_t longest_ms = 0;
    // The last unsure count held a byte that is neither "U" nor (as the loader's answers go) a
    // likely one: a line without its bias resistors, or a converter that answers out of turn.
    bool strange = false;
    // Of the last packet: how often it went out (a copy for each send after the first).
    unsigned last_sends = 0;
    // Of the last packet: the loader's answer time, from the packet's last character on the line
    // to the answer's first, in milliseconds; negative when the answer came to a copy, or the port
    // cannot tell.
    double last_answer_ms = -1.0;
};

// The device link's base: the serial port and the lock that keeps transactions apart.
class DeviceIO {
  public:
    DeviceIO() = default;
    virtual ~DeviceIO() = default;
    DeviceIO(const DeviceIO&) = delete;
    DeviceIO& operator=(const DeviceIO&) = delete;

    Sio port;
    // Held for each whole transaction, retries included. Declared after the port, so that it
    // goes first and the port (which closes itself) after it.
    std::mutex exchange_lock;
    // The per-wait time-out of loader packets, in milliseconds (the package header's answer
    // time-out once start-up has read it).
    std::int32_t reply_timeout = 500;
    // Kept by send_raw_packet for one loader session: from the first packet after another link
    // mode on.
    LoaderAnswerLedger loader_answers;
};

// The one device link of the program. Constructing it publishes it as the current device;
// destroying it clears that pointer.
class Device : public DeviceIO {
  public:
    Device();
    ~Device() override;
};

// The process-wide current device, used by the device operations (device_ops.h).
extern Device* CurrentDevice;

// One TULM transaction: request to base address + `address_offset` (255 for -1), at most 15 data
// bytes. On success, true with the answer's data (buffer of at least 15 bytes) and its length.
// On failure, false with `error_text` set; an error answer without data leaves it as it was.
bool exchange_frame(DeviceIO& link, int address_offset, int request_flag, std::uint16_t hash,
                    const std::uint8_t* data, unsigned length, std::uint8_t* answer_data,
                    unsigned& answer_length, std::string& error_text);

// Reads (request_flag 1) or writes (0) a parameter in the current link mode; see the result enum.
// A closed port is opened for the exchange: in modes 0 and 1 it is closed again afterwards, in the
// wake modes it stays open.
int exchange_parameter(DeviceIO& link, Parameter& parameter, int request_flag);

// One loader packet: sets the link mode to 1 and waits reply_timeout for a reply of up to four
// bytes. `reply` holds at least 4 bytes; at most 4 are written. Returns 0 with the reply's bytes,
// whatever they are; 1 after three silent sends (error text set); 2 after repeated line errors or
// empty receptions; 3 when more answers came than packets were sent; 4 at once when the port's
// device has gone (a converter pulled out: the resends meant for a noisy line would only fail the
// same way).
//
// Answers are tied to packets by order and count, never by time. The loader answers each packet
// it receives, in order: a "U" when it has the record, one other byte when it refuses it, or its
// four identity bytes. Every byte is counted as an answer of its own, in the order it came,
// whatever the reads it came in; four bytes are the identity only when they are the one reply to a
// packet sent once. A reply ends when the line stays quiet for the pause after a "U" (so a second
// "U" right behind it is seen), or by silence; a byte that arrives between two packets is read and
// counted before the next packet goes out. A packet whose answer does not come within reply_timeout is sent
// again, and each copy may draw an answer of its own (the loader was busy, say with a sector erase, and only
// late; or its answer was lost and it answers the copy). So:
//  - the first answer to arrive after a packet went out is the loader's word on that packet (on
//    the packet or one of its copies: the same record), and is what this returns;
//  - every further send is a copy that owes an answer. Those answers are awaited before the
//    exchange returns, so that none is ever taken for the next packet's. A copy is answered no
//    later than its original was, counted from the answer before it: each owed answer is awaited
//    for reply_timeout beyond the longest the packet took to draw its first answer;
//  - an owed answer that does not come within that bound is given up (its packet or its answer
//    was lost on the line). The ledger keeps the count, because such an answer might still come
//    and then be read as a later packet's: an answer more than a later packet's sends, or one
//    that arrives after the last packet (settle_loader_answers), shows it, and the result is 3;
//  - what a copy's answer says does not change the verdict: a loader that has taken a record does
//    not take its copy again, it acknowledges the copy ("U") or refuses it as a repeat. A loader
//    that lost its place over a copy refuses the record that follows.
// A time-out thus decides only when a copy is sent. A packet answered in time without a copy
// costs nothing beyond its reply. The instrument's own answer to "LOAD", when it comes after the
// program stopped waiting for it, is a TULM frame, which no loader answer can be: it is no answer
// to a packet and counts for none.
int send_raw_packet(DeviceIO& link, const std::uint8_t* packet, std::uint16_t length, std::uint8_t* reply,
                    unsigned& reply_length, std::string& error_text);

// The loader's last word in a loader session: after the last packet's answer, whether every answer
// is accounted for. It reads what has come since the last packet's answer and, with answers given
// up (see send_raw_packet), listens for one more for the bound an owed answer gets. kPacketReply
// when nothing came; kPacketUncertain when a byte did (an earlier answer came late, or one came
// that no packet was owed, and the verdicts read since may belong to the packets before them); or
// kPacketLineErrors, kPacketTimeout (a line that never fell silent) or kPacketPortGone when the
// listen ended so, for each of them may have hidden such an answer.
int settle_loader_answers(DeviceIO& link);

// One wake frame of the port's link mode (2, 3 or 4) to the base address. `answer` holds at
// least 37 bytes. Returns 0 with the answer's bytes after the address, or 2, 3, 4, 5, 6, -1.
int exchange_probe(DeviceIO& link, const std::uint8_t* payload, unsigned payload_length, std::uint8_t* answer,
                   unsigned& answer_length);
