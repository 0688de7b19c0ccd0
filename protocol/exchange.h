// The exchange engine: the device link through which every request reaches the instrument, with
// its retries, answer checks, result codes and error texts.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "protocol/parameter.h"
#include "serial/sio.h"

// Texts the pages compare and show.
inline constexpr const char* kTextTimeout = "Таймаут при передаче данных (нет связи)";
inline constexpr const char* kTextLostStart = "Потеря начала посылки.";
inline constexpr const char* kTextBadChecksum = "Ошибка в контрольной сумме ответа";
inline constexpr const char* kTextOtherMaster =
    "Пришла посылка с кодом команды, отличным от посланной и от n.Err.\n"
    "Возможно в сети RS-485 присутствует прибор со включенной функцией \"Мастер\"";
inline constexpr const char* kTextUndecodable = "Не могу раскодировать ответ";

// Results of exchange_parameter (and, in link modes 2 to 4, of the wake probes).
enum : int {
    kExchangeOk = 0,
    kExchangeFailed = 1,       // time-out, lost start, checksum, other hash, error answer
    kExchangeUndecodable = 2,  // TULM: the data does not decode
    kProbeTimeouts = 2,
    kProbeLineErrors = 3,
    kProbeBadAnswerChecksum = 4,
    kProbeNoEcho = 5,          // Modbus echo differs; DCON-style answer without "!"
    kProbeOtherAddress = 6,
    kProbeLongAddress = -1,    // wake frames exist only for 8-bit addresses
    kExchangeEditForbidden = 51,
};

// Results of send_raw_packet.
enum : int {
    kPacketReply = 0,
    kPacketTimeout = 1,
    kPacketLineErrors = 2,
    kPacketNotEncoded = -1,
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
// empty receptions.
//
// A packet sent again after silence may have been taken all the same: the loader was busy (a
// sector erase) and its reply only late. It then reads the copy from its receive buffer and
// answers that too. Every reply is tied to its packet: the reply returned is the first one, the
// loader's word on the packet itself, and before returning the exchange awaits the answers to the
// copies (each up to reply_timeout), so that no packet that follows takes one of them for its
// own. A packet answered without a resend costs no wait beyond its reply.
//
// What an answer to a copy means: a loader that has taken a record does not take its copy again.
// It acknowledges the copy ("U") or refuses it as a repeat of the record it has; either way the
// record was taken once, on its own "U", and a refused copy does not undo it. A loader that lost
// its place over the copy refuses the record that follows, and the loader's verdict on the last
// record is always read, so a refused copy can never turn into a false "loaded".
int send_raw_packet(DeviceIO& link, const std::uint8_t* packet, std::uint16_t length, std::uint8_t* reply,
                    unsigned& reply_length, std::string& error_text);

// One wake frame of the port's link mode (2, 3 or 4) to the base address. `answer` holds at
// least 37 bytes. Returns 0 with the answer's bytes after the address, or 2, 3, 4, 5, 6, -1.
int exchange_probe(DeviceIO& link, const std::uint8_t* payload, unsigned payload_length, std::uint8_t* answer,
                   unsigned& answer_length);
