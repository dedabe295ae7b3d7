// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Glarn/Reject.h>
#include <SharedMem/UlmoFile.h>

#include <cstdint>
#include <string_view>

namespace Glarn {

/// How one kind of file's checks name themselves in their texts.
struct StampTexts {
  std::string_view check;     ///< Opens every text but that of the restart generation.
  std::string_view ulmoCheck; ///< Opens the text of the restart generation.
  /// If not empty, the text of a wrong version goes on to give the expected one under this name.
  std::string_view expectedVersion = {};
};

/// Checks the fields with which every table file opens: that the file holds its header, is of this
/// kind (`magic`) and layout (`version`) and, unless the wanted one is 0, of this restart
/// generation (`ulmo`). No other field of a header means anything until these have passed. A
/// failure is logged under the caller's origin and left in the reject's reason.
template <class Header>
bool checkStamp(Reject const& reject, Orvo::Origin const& origin, Header const& header,
                std::uint32_t fileSize, std::uint64_t headerSize, SharedMem::UlmoId wantedUlmo,
                StampTexts const& texts) {
  if (fileSize < headerSize)
    return reject(origin, "{} bad header file size: {} wanted:{}", texts.check, fileSize,
                  headerSize);
  if (header.magic != Header::expectedMagic)
    return reject(origin, "{} bad magic: {:x}", texts.check, header.magic);
  if (header.version != Header::expectedVersion)
    return texts.expectedVersion.empty()
               ? reject(origin, "{} bad version: {}", texts.check, header.version)
               : reject(origin, "{} bad version: {} {}: {}", texts.check, header.version,
                        texts.expectedVersion, Header::expectedVersion);
  if (wantedUlmo != 0 && header.ulmo != wantedUlmo)
    return reject(origin, "{} bad ulmo:{:x} wanted:{:x}", texts.ulmoCheck, header.ulmo, wantedUlmo);
  return true;
}

} // namespace Glarn
