// The simulator with one port per module card type of the 1G and 10G
// families (and Tq751L's), a foreign module port (card 66) and the
// controller; the thirteen families with the port each one drives.
#pragma once

#include <cstring>
#include <string>

#include "family_fixture.h"

namespace family_test {

constexpr uint8_t kTqCards[] = {52, 58, 53, 59, 87, 101, 84, 100, 88, 102, 89, 103, 57, 66};
// Slots follow the order of kTqCards from 2 upwards: card 52 is in slot 2, card 87 at index 4 in
// slot 6, card 66 in slot 15. Reordering the array moves the ports; an unlisted card gives 0.
inline uint8_t TqSlotOfCard(uint8_t card) {
  for (size_t i = 0; i < std::size(kTqCards); ++i)
    if (kTqCards[i] == card) return uint8_t(2 + i);
  return 0;
}
constexpr uint8_t kForeignCard = 66;

using Port3 = uint32_t;
// The operations every family has with one signature.
struct TqFamilyOps {
  const char* name;
  uint8_t card;  // the card type of the family's port (TqModule: the Tq881 module's)
  // True for TqModule alone, which takes the card type from the port it is called on instead of
  // having one of its own.
  bool generic;
  // The three leading arguments are chassis, slot and port; they go out in request bytes 20-21, 22
  // and 23.
  int (*link_status)(Port3, Port3, Port3);
  int (*get_group)(Port3, Port3, Port3);
  int (*clear_time_stamp_id)(Port3, Port3, Port3);
  int (*start)(Port3, Port3, Port3, ZyStartTxRecord);
  int (*check_tx_end)(Port3, Port3, Port3, uint32_t);
  int (*start_counters)(Port3, Port3, Port3, uint32_t, uint32_t);
  int (*trailer)(Port3, Port3, Port3, uint32_t, uint32_t, uint32_t, uint32_t);
  int (*lldp)(Port3, Port3, Port3, ZyLldpConfig);
  int (*capture)(Port3, Port3, Port3, ZyRxCaptureSetup);
  int (*download_fw)(Port3, Port3, Port3, ZyFirmwareFileRecord);
  int (*eeprom_read)(Port3, Port3, Port3);
  int (*stream_counter)(Port3, Port3, Port3, ZyStreamCounterSetup);
  int (*dbg_read)(Port3, Port3, Port3, uint32_t, uint32_t);
  int (*imix)(Port3, Port3, Port3, ZyImixRecord);
  int (*multi_ping_v6)(Port3, Port3, Port3, ZyMultiPingv6Config);
  int (*arp)(Port3, Port3, Port3, ZyAutoArpReplyConfig);
  int (*arp_old)(Port3, Port3, Port3, ZyAutoArpReplyConfigOld);
  int (*nic_send)(Port3, Port3, Port3, ZyNicSendFrame);
  int (*nic_capture_no)(Port3, Port3, Port3, uint32_t);
  int (*modify)(Port3, Port3, Port3, ZyTxEntryModifyRecord);
  // Points at the library's global image; its size is not kept here and is 256 or 1024 bytes
  // depending on the family.
  unsigned char* image;
};

// The initialisers are positional and must stay in the order of the fields. Several pointers have
// the same type, for instance LinkStatus, GetGroup, ClearTimeStampID and 93C56_Read, so swapping
// two of those would still compile and call the wrong operation.
#define TQ_OPS(F, card, generic)                                                                                 \
  TqFamilyOps {                                                                                                  \
    #F, card, generic, &Zy_##F##_LinkStatus, &Zy_##F##_GetGroup, &Zy_##F##_ClearTimeStampID, &Zy_##F##_StartTxPkt, \
        &Zy_##F##_CheckTxEnd, &Zy_##F##_StartCounterStatistics, &Zy_##F##_SetRxQTrailer, &Zy_##F##_LLDP_Config,    \
        &Zy_##F##_StartRxCapture, &Zy_##F##_DownLoadFW, &Zy_##F##_93C56_Read, &Zy_##F##_SetStreamCounter,          \
        &Zy_##F##_DBGRead, &Zy_##F##_StartIMIXTxPkt, &Zy_##F##_MultiPingv6, &Zy_##F##_StartAutoARPReply,          \
        &Zy_##F##_StartAutoARPReply_old, &Zy_##F##_NICModeSend, &Zy_##F##_NICModeSetTimestampCaptureNo,           \
        &Zy_##F##_FillTxPkt_ModifyEntry, F##_eeprom_93c56                                                          \
  }
// The position in this table is the parameter of the per-family tests. Tq881 and TqModule both
// name card 88 and therefore share one port.
inline const TqFamilyOps kTqFamilies[] = {
    TQ_OPS(Tq761, 52, false),  TQ_OPS(Tq761L, 58, false),  TQ_OPS(Tq781, 53, false),  TQ_OPS(Tq781L, 59, false),
    TQ_OPS(Tq871, 87, false),  TQ_OPS(Tq871L, 101, false), TQ_OPS(Tq8812, 84, false), TQ_OPS(Tq8812L, 100, false),
    TQ_OPS(Tq881, 88, false),  TQ_OPS(Tq881L, 102, false), TQ_OPS(Tq891, 89, false),  TQ_OPS(Tq891L, 103, false),
    TQ_OPS(TqModule, 88, true),
};
#undef TQ_OPS
constexpr int kTqFamilyCount = int(std::size(kTqFamilies));
// An unknown name marks the test as failed and yields the first row, so the caller still has a
// valid reference to go on with.
inline const TqFamilyOps& TqFamily(const std::string& name) {
  for (const auto& f : kTqFamilies)
    if (name == f.name) return f;
  ADD_FAILURE() << name;
  return kTqFamilies[0];
}
// The older four: Tq761, Tq761L, Tq781, Tq781L.
inline bool Older(const TqFamilyOps& f) { return f.card == 52 || f.card == 58 || f.card == 53 || f.card == 59; }

class TqSim : public FamilySim {
 protected:
  // The simulator's ports come from the same array that TqSlotOfCard searches, which keeps slots
  // and cards in step.
  std::vector<uint8_t> Cards() const override { return {std::begin(kTqCards), std::end(kTqCards)}; }
  static uint8_t Slot(const TqFamilyOps& f) { return TqSlotOfCard(f.card); }
  // Reads the library's request counter under its mutex. Comparing it before and after a refused
  // call tells whether the refusal came before or after a header was made, which an empty request
  // list cannot show.
  static uint32_t Sequence() {
    std::lock_guard lock(zy::Lib().mutex);
    return zy::Lib().sequence;
  }
  // Runs `call` with the simulator's record cleared and returns the one request it sent.
  template <class Call>
  Bytes Sent(Call&& call, int expected_result = 1) {
    // Clearing comes first so that requests of earlier calls are not counted. A test of a call
    // expected to fail can pass another expected_result.
    sim_->ClearReceived();
    EXPECT_EQ(call(), expected_result);
    return Only();
  }
};

}  // namespace family_test
