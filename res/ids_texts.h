// Ids of the RT_RTF texts, the icon and the bitmaps.
#pragma once

// RT_RTF texts: custom resource type "RT_RTF", language 1049, RTF in code page 1251.
#define IDR_RTF_135 135         // firmware identifiers differ (TULM identification)
#define IDR_RTF_141 141         // no TULM link between computer and instrument
#define IDR_RTF_142 142         // instrument identifier could not be read
#define IDR_RTF_143 143         // instrument version could not be read
#define IDR_RTF_148 148         // begin-download page: versions and expected time
#define IDR_RTF_151 151         // loading cancelled by the user
#define IDR_RTF_152 152         // firmware loaded
#define IDR_RTF_157 157         // firmware identifiers differ (boot loader identity)
#define IDR_RTF_158 158         // loader versions incompatible
#define IDR_RTF_159 159         // checksum does not match
#define IDR_RTF_160 160         // no link between instrument and computer (boot loader)
#define IDR_RTF_180 180         // loading page warning
#define IDR_RTF_183 183         // settings page note
#define IDR_RTF_186 186         // port cannot be opened
#define IDR_RTF_190 190         // the loader's answers cannot be tied to the records
#define IDR_RTF_195 195         // upload interrupted by the computer's sleep
#define IDR_RTF_FIND_LINK 215   // the link to the search for instruments, under texts 183 and 141
#define IDR_RTF_REPORT_LINK 216 // the link that copies the report, under every outcome page's text
#define IDR_RTF_210 210         // connection to the converter lost during the upload
#define IDR_RTF_220 220         // firmware loaded, and the version the instrument reports after its restart
#define IDR_RTF_221 221         // firmware loaded, but the instrument did not answer after its restart
#define IDR_RTF_222 222         // after its restart the instrument reports another firmware
#define IDR_RTF_223 223         // after the last record the boot loader still answers
#define IDR_RTF_224 224         // the last record unconfirmed, and no answer after it
#define IDR_RTF_225 225         // the loader's answers cannot be tied to the records: the line is suspected
#define IDR_RTF_226 226         // instrument identifier could not be read: the line is at fault
#define IDR_RTF_211 211         // connection to the gateway lost during the upload

// The program's icon, put in the wizard's header.
#define IDI_MAIN 185
// Wizard97 header bitmap, 48 x 48, 256 colours.
#define IDB_HEADER 129
// Warning sign beside the loading page's text.
#define IDB_LOADING 184
// Both bitmaps again, drawn for displays scaled to 125 %, 150 % and 200 % (120, 144, 192 DPI).
#define IDB_HEADER_120 201
#define IDB_HEADER_144 202
#define IDB_HEADER_192 203
#define IDB_LOADING_120 204
#define IDB_LOADING_144 205
#define IDB_LOADING_192 206
