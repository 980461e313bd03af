// channels.h — which channel of ZEDAV.XM plays what. The composer writes the parts to these
// channels; the song's analysis solos them (the kick, the bass, the lead, the pads).
#pragma once

namespace music {

enum channel : int {
    ch_kick,
    ch_snare,
    ch_hat,
    ch_tom,
    ch_bass,
    ch_pad0,  // pad set A: one chord voice each
    ch_pad1,
    ch_pad2,
    ch_lead,
    ch_echo,
    ch_arp,
    ch_fx,    // crash, riser, the tempo commands
    ch_pad3,  // pad set B: the next bar's chord swells here while set A fades
    ch_pad4,
    ch_pad5,
    ch_lead2,  // the lead's detuned double
    channel_count
};

}  // namespace music
