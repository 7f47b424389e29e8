#!/usr/bin/python3
"""Synthesises Quorzel's ten game sounds and encodes them as stereo FLAC.

Everything is computed from fixed seeds, so two runs write identical files.
Needs only the Python standard library and the `flac` command-line encoder.

    /usr/bin/python3 tools/assets/make_sounds.py [--out DIR] [NAME ...]
"""

import argparse
import math
import os
import random
import subprocess
import sys
import tempfile

TWO_PI = 2.0 * math.pi

# Peak level of every file: -1.5 dBFS leaves room for the dither below -1 dBFS.
PEAK = 10.0 ** (-1.5 / 20.0)

# The encoder settings are part of the output's identity: changing them changes the bytes.
FLAC_OPTIONS = ["--silent", "--best", "--no-padding", "--no-seektable", "--verify"]


def midi_hz(note):
    return 440.0 * 2.0 ** ((note - 69) / 12.0)


# ---------------------------------------------------------------------------
# Building blocks


class Stereo:
    """A stereo mix bus of a fixed length."""

    def __init__(self, rate, frames):
        self.rate = rate
        self.frames = frames
        self.left = [0.0] * frames
        self.right = [0.0] * frames

    def mix(self, mono, start=0.0, gain=1.0, pan=0.0):
        """Adds a mono signal at `start` seconds, equal-power panned (-1 left .. +1 right)."""
        angle = (pan + 1.0) * math.pi / 4.0
        gl = gain * math.cos(angle) * math.sqrt(2.0)
        gr = gain * math.sin(angle) * math.sqrt(2.0)
        offset = int(round(start * self.rate))
        end = min(self.frames, offset + len(mono))
        left, right = self.left, self.right
        for i in range(max(0, offset), end):
            x = mono[i - offset]
            left[i] += gl * x
            right[i] += gr * x

    def mix_pair(self, left, right, start=0.0, gain=1.0):
        offset = int(round(start * self.rate))
        for channel, signal in ((self.left, left), (self.right, right)):
            end = min(self.frames, offset + len(signal))
            for i in range(max(0, offset), end):
                channel[i] += gain * signal[i - offset]


def harmonics_square(count, rolloff=0.0):
    return [(k, math.exp(-rolloff * (k - 1)) / k) for k in range(1, count + 1, 2)]


def harmonics_pulse(duty, count, rolloff=0.0):
    return [(k, math.exp(-rolloff * (k - 1)) * math.sin(math.pi * k * duty) / k)
            for k in range(1, count + 1)]


def harmonics_saw(count, rolloff=0.0):
    return [(k, math.exp(-rolloff * (k - 1)) / k) for k in range(1, count + 1)]


def harmonics_triangle(count):
    return [(k, (-1.0) ** ((k - 1) // 2) / (k * k)) for k in range(1, count + 1, 2)]


SINE = [(1, 1.0)]


def envelope(attack, decay, sustain, gate, release):
    """ADSR amplitude as a function of time: linear attack, exponential decay and release."""

    def level_before_release(t):
        if t < attack:
            return t / attack
        return sustain + (1.0 - sustain) * math.exp(-(t - attack) / decay)

    end_level = level_before_release(gate)

    def amp(t):
        if t < gate:
            return level_before_release(t)
        return end_level * math.exp(-(t - gate) / release)

    return amp


def tone(rate, seconds, freq, harmonics, amp, vibrato_rate=0.0, vibrato_depth=0.0,
         vibrato_delay=0.0, phase=0.0):
    """Additive oscillator: band-limited, so no aliasing even at 24 kHz.

    `freq` is a frequency in Hz or a function of time; `amp` a function of time.
    Vibrato depth is a fraction of the frequency, faded in after `vibrato_delay`.
    """
    n = int(seconds * rate)
    # Partials fade out between these two frequencies instead of switching off audibly.
    fade_start, limit = 0.38 * rate, 0.45 * rate
    fade_width = limit - fade_start
    tail = max(1, int(0.003 * rate))
    out = [0.0] * n
    fixed = not callable(freq)
    for i in range(n):
        t = i / rate
        f = freq if fixed else freq(t)
        if vibrato_depth and t > vibrato_delay:
            depth = vibrato_depth * min(1.0, (t - vibrato_delay) / 0.25)
            f *= 1.0 + depth * math.sin(TWO_PI * vibrato_rate * (t - vibrato_delay))
        phase += TWO_PI * f / rate
        s = 0.0
        for k, a in harmonics:
            partial = k * f
            if partial >= limit:
                break
            if partial > fade_start:
                a *= (limit - partial) / fade_width
            s += a * math.sin(k * phase)
        out[i] = s * amp(t)
    # A short fade at the end, so a cut-off tone never clicks.
    for i in range(min(tail, n)):
        out[-1 - i] *= i / tail
    return out


def fade_tail(signal, rate, seconds=0.005):
    """Fades the last few milliseconds of a signal that would otherwise stop abruptly."""
    n = min(len(signal), max(1, int(seconds * rate)))
    for i in range(n):
        signal[-1 - i] *= i / n
    return signal


def noise(rng, count):
    return [rng.uniform(-1.0, 1.0) for _ in range(count)]


def one_pole_lowpass(signal, rate, cutoff):
    a = math.exp(-TWO_PI * cutoff / rate)
    y = 0.0
    out = [0.0] * len(signal)
    for i, x in enumerate(signal):
        y = (1.0 - a) * x + a * y
        out[i] = y
    return out


def one_pole_highpass(signal, rate, cutoff):
    low = one_pole_lowpass(signal, rate, cutoff)
    return [x - l for x, l in zip(signal, low)]


def biquad(signal, rate, cutoff, q=0.707, kind="lowpass", block=32):
    """RBJ biquad; `cutoff` may be a function of time (coefficients refreshed per block)."""
    out = [0.0] * len(signal)
    x1 = x2 = y1 = y2 = 0.0
    sweep = callable(cutoff)
    b0 = b1 = b2 = a1 = a2 = 0.0
    for i, x in enumerate(signal):
        if i % block == 0 or (i == 0):
            fc = cutoff(i / rate) if sweep else cutoff
            fc = min(max(fc, 10.0), 0.45 * rate)
            w = TWO_PI * fc / rate
            alpha = math.sin(w) / (2.0 * q)
            cw = math.cos(w)
            norm = 1.0 + alpha
            if kind == "lowpass":
                b0 = b2 = (1.0 - cw) / 2.0 / norm
                b1 = (1.0 - cw) / norm
            elif kind == "highpass":
                b0 = b2 = (1.0 + cw) / 2.0 / norm
                b1 = -(1.0 + cw) / norm
            else:  # band-pass, 0 dB peak gain
                b0 = alpha / norm
                b1 = 0.0
                b2 = -alpha / norm
            a1 = -2.0 * cw / norm
            a2 = (1.0 - alpha) / norm
        y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2
        x2, x1 = x1, x
        y2, y1 = y1, y
        out[i] = y
    return out


def reverb(bus, wet=0.2, room=0.78, damp=0.35):
    """A small Schroeder room (Freeverb topology); left and right tunings differ for width."""
    scale = bus.rate / 44100.0
    combs = [1116, 1188, 1277, 1356]
    allpasses = [556, 441]
    spread = 23
    mono = [0.5 * (l + r) for l, r in zip(bus.left, bus.right)]

    def run(offset):
        out = [0.0] * len(mono)
        for length in combs:
            size = int((length + offset) * scale)
            line = [0.0] * size
            idx = 0
            store = 0.0
            for i, x in enumerate(mono):
                y = line[idx]
                store = y * (1.0 - damp) + store * damp
                line[idx] = x + store * room
                idx = idx + 1 if idx + 1 < size else 0
                out[i] += y
        for length in allpasses:
            size = int((length + offset) * scale)
            line = [0.0] * size
            idx = 0
            for i, x in enumerate(out):
                buffered = line[idx]
                out[i] = buffered - x
                line[idx] = x + buffered * 0.5
                idx = idx + 1 if idx + 1 < size else 0
        return out

    for channel, wet_signal in ((bus.left, run(0)), (bus.right, run(spread))):
        for i, y in enumerate(wet_signal):
            channel[i] += wet * 0.25 * y


def ping(rate, seconds, freq, decay, attack=0.002):
    """A bell-like sine blip."""
    return tone(rate, seconds, freq, [(1, 1.0), (2, 0.25), (3, 0.08)],
                lambda t: min(1.0, t / attack) * math.exp(-t / decay))


def sparkles(bus, seed, count, start, spacing, jitter, pitch, length, decay, gain, width):
    """A shower of pings at random moments, pitches and places.

    `pitch(rng, when)` picks each ping's frequency.
    """
    rng = random.Random(seed)
    for i in range(count):
        when = start + i * spacing + rng.uniform(0.0, jitter)
        freq = pitch(rng, when)
        bus.mix(ping(bus.rate, length, freq, decay), when, gain, rng.uniform(-width, width))


def play_notes(bus, notes, step, harmonics, pan=0.0, gain=1.0, attack=0.006, decay=0.12,
               sustain=0.6, release=0.06, legato=0.92, vibrato=(0.0, 0.0, 0.0)):
    """Plays (start step, length in steps, MIDI note) triples on one voice."""
    rate_v, depth_v, delay_v = vibrato
    for start, length, note in notes:
        gate = length * step * legato
        amp = envelope(attack, decay, sustain, gate, release)
        signal = tone(bus.rate, gate + 6 * release, midi_hz(note), harmonics, amp,
                      rate_v, depth_v, delay_v)
        bus.mix(signal, start * step, gain, pan)


# ---------------------------------------------------------------------------
# Finishing: fades, level, dither, encoding


def finish(bus, fade_in=0.0005, fade_out=0.015):
    """Removes DC, fades the ends and brings the peak to PEAK."""
    for channel in (bus.left, bus.right):
        channel[:] = one_pole_highpass(channel, bus.rate, 15.0)
        n_in = max(1, int(fade_in * bus.rate))
        n_out = max(1, int(fade_out * bus.rate))
        for i in range(min(n_in, len(channel))):
            channel[i] *= 0.5 - 0.5 * math.cos(math.pi * i / n_in)
        for i in range(min(n_out, len(channel))):
            channel[-1 - i] *= 0.5 - 0.5 * math.cos(math.pi * i / n_out)
    peak = max(max(abs(x) for x in bus.left), max(abs(x) for x in bus.right))
    gain = PEAK / peak if peak > 0.0 else 1.0
    bus.left = [x * gain for x in bus.left]
    bus.right = [x * gain for x in bus.right]


def pcm_bytes(bus, bits, seed):
    """Interleaved little-endian signed PCM with triangular dither."""
    rng = random.Random(seed)
    full = (1 << (bits - 1)) - 1
    width = bits // 8
    out = bytearray()
    for l, r in zip(bus.left, bus.right):
        for x in (l, r):
            dither = rng.random() - rng.random()
            value = int(math.floor(x * full + dither + 0.5))
            value = max(-full - 1, min(full, value))
            out += value.to_bytes(width, "little", signed=True)
    return bytes(out)


def encode_flac(pcm, rate, bits, path):
    directory = os.path.dirname(path)
    fd, temporary = tempfile.mkstemp(suffix=".flac", dir=directory)
    os.close(fd)
    try:
        command = ["flac", *FLAC_OPTIONS, "--force-raw-format", "--endian=little",
                   "--sign=signed", "--channels=2", f"--bps={bits}", f"--sample-rate={rate}",
                   "-f", "-o", temporary, "-"]
        subprocess.run(command, input=pcm, check=True)
        os.chmod(temporary, 0o644)
        os.replace(temporary, path)
    finally:
        if os.path.exists(temporary):
            os.remove(temporary)


# ---------------------------------------------------------------------------
# The sounds


def ball_kick(bus):
    """A punchy thump: a falling sine body, a leather slap and a short click."""
    rate = bus.rate
    rng = random.Random(101)
    body = []
    phase = 0.0
    for i in range(int(0.4 * rate)):
        t = i / rate
        phase += TWO_PI * (50.0 + 140.0 * math.exp(-t / 0.028)) / rate
        x = math.sin(phase) * min(1.0, t / 0.0015) * math.exp(-t / 0.09)
        body.append(math.tanh(2.2 * x) / math.tanh(2.2))
    bus.mix(body, 0.0, 0.9)
    slap_length = int(0.06 * rate)
    for pan in (-0.45, 0.45):
        slap = biquad(noise(rng, slap_length), rate, 1700.0, 1.2, "bandpass")
        slap = [x * math.exp(-i / rate / 0.012) for i, x in enumerate(slap)]
        bus.mix(fade_tail(slap, rate), 0.0, 1.1, pan)
    click = one_pole_highpass(noise(rng, int(0.004 * rate)), rate, 3000.0)
    click = [x * math.exp(-i / rate / 0.0012) for i, x in enumerate(click)]
    bus.mix(click, 0.0, 0.35)
    finish(bus, fade_out=0.03)


def ball_wall(bus):
    """A hollow thock off a board, with a faint second bounce."""
    rate = bus.rate
    rng = random.Random(202)
    modes = [(290.0, 0.07, 1.0), (690.0, 0.045, 0.55), (1210.0, 0.028, 0.35),
             (2380.0, 0.014, 0.2), (3900.0, 0.007, 0.12)]

    def thock(detune, level, brightness):
        out = [0.0] * int(0.35 * rate)
        for freq, decay, amp in modes:
            f = freq * detune
            a = amp * (brightness if freq > 1000.0 else 1.0)
            for i in range(len(out)):
                t = i / rate
                bend = 1.0 + 0.04 * math.exp(-t / 0.01)
                out[i] += a * math.sin(TWO_PI * f * bend * t) * math.exp(-t / decay)
        click = one_pole_highpass(noise(rng, int(0.003 * rate)), rate, 2000.0)
        for i, x in enumerate(click):
            out[i] += 0.6 * x * math.exp(-i / rate / 0.0008)
        out = [level * min(1.0, i / (0.0008 * rate)) * x for i, x in enumerate(out)]
        return fade_tail(out, rate, 0.05)

    bus.mix(thock(1.0, 1.0, 1.0), 0.0, 0.8, -0.15)
    bus.mix(thock(1.006, 0.9, 1.0), 0.0, 0.8, 0.15)
    bus.mix(thock(1.02, 0.22, 0.5), 0.17, 1.0, 0.5)
    bus.mix(thock(1.03, 0.08, 0.3), 0.28, 1.0, -0.4)
    reverb(bus, wet=0.12, room=0.6)
    finish(bus, fade_out=0.06)


def explosion(bus):
    """A noise burst whose brightness falls away into a long low rumble."""
    rate = bus.rate
    n = bus.frames
    rng = random.Random(303)
    common = noise(rng, n)

    def blast(seed_offset):
        local = random.Random(303 + seed_offset)
        mixed = [0.7 * c + 0.3 * local.uniform(-1.0, 1.0) for c in common]
        bright = biquad(mixed, rate, lambda t: 200.0 + 7000.0 * math.exp(-t / 0.18), 0.9)
        return [x * min(1.0, i / (0.004 * rate)) * math.exp(-i / rate / 0.35)
                for i, x in enumerate(bright)]

    left, right = blast(1), blast(2)
    # Brown-ish rumble: integrated noise, kept low and slow.
    brown = []
    level = 0.0
    for x in noise(rng, n):
        level = 0.995 * level + 0.05 * x
        brown.append(level)
    rumble = biquad(biquad(brown, rate, 110.0, 0.8), rate, 110.0, 0.8)
    thump = []
    phase = 0.0
    for i in range(n):
        t = i / rate
        phase += TWO_PI * (34.0 + 40.0 * math.exp(-t / 0.08)) / rate
        thump.append(math.sin(phase) * min(1.0, t / 0.005) * math.exp(-t / 0.4))
    for i in range(n):
        t = i / rate
        swell = min(1.0, t / 0.02) * math.exp(-t / 0.75)
        low = 2.5 * rumble[i] * swell + 0.55 * thump[i]
        left[i] += low
        right[i] += low
    # Debris: sparse crackles thinning out over the first second.
    crackles = [0.0] * n
    for i in range(int(1.1 * rate)):
        t = i / rate
        if rng.random() < 0.01 * math.exp(-t / 0.35):
            crackles[i] = rng.choice((-1.0, 1.0)) * rng.uniform(0.3, 1.0)
    crackles = biquad(crackles, rate, 2500.0, 2.0, "bandpass")
    bus.mix_pair(left, right, 0.0, 1.0)
    bus.mix(crackles, 0.0, 1.4, -0.3)
    bus.mix(crackles, 0.011, 1.0, 0.5)
    reverb(bus, wet=0.25, room=0.82)
    finish(bus, fade_out=0.35)


def game_over(bus):
    """A descending C minor arpeggio, then a sighing 'wah, wah, waaah'."""
    step = 0.2
    lead = harmonics_square(11, rolloff=0.12)
    arpeggio = [(0, 1, 79), (1, 1, 75), (2, 1, 72), (3, 1, 67), (4, 1, 63), (5, 1, 60)]
    play_notes(bus, arpeggio, step, lead, pan=-0.2, gain=0.7, decay=0.15, sustain=0.5)
    play_notes(bus, [(start + 0.12, length, note + 12) for start, length, note in arpeggio],
               step, SINE, pan=0.5, gain=0.18, decay=0.1, sustain=0.2)
    sighs = [(6.5, 2.3, 56), (9.0, 2.3, 55)]
    play_notes(bus, sighs, step, lead, pan=-0.1, gain=0.75, attack=0.03, decay=0.25,
               sustain=0.7, release=0.08, vibrato=(5.5, 0.012, 0.15))
    # The last note droops a semitone and wobbles out.
    rate = bus.rate
    start = 11.5 * step
    length = 1.9
    droop = tone(rate, length, lambda t: midi_hz(54) * (1.0 - 0.057 * min(1.0, t / 1.2)), lead,
                 envelope(0.03, 0.6, 0.55, 1.35, 0.25), 4.5, 0.02, 0.2)
    bus.mix(droop, start, 0.8, 0.0)
    bass = [(0, 3, 48), (3, 3, 43), (6.5, 2.3, 44), (9.0, 2.3, 43)]
    play_notes(bus, bass, step, harmonics_triangle(9), pan=0.25, gain=0.9, decay=0.3,
               sustain=0.7)
    low = tone(rate, length, lambda t: midi_hz(42) * (1.0 - 0.057 * min(1.0, t / 1.2)),
               harmonics_triangle(9), envelope(0.03, 0.6, 0.6, 1.35, 0.25))
    bus.mix(low, start, 0.9, 0.25)
    reverb(bus, wet=0.22, room=0.8)
    finish(bus, fade_out=0.3)


def goal_pc(bus):
    """The computer scored: a terse, slightly smug A minor jingle on a thin pulse."""
    step = 0.125
    lead = harmonics_pulse(0.25, 12, rolloff=0.08)
    melody = [(0, 1, 69), (1, 1, 72), (2, 1, 76), (3, 1, 81), (4, 2, 80), (6, 2, 76),
              (8, 1, 77), (9, 1, 76), (10, 1, 74), (11, 1, 72), (12, 2, 71), (14, 2, 68),
              (16, 6, 69)]
    play_notes(bus, melody, step, lead, pan=-0.25, gain=0.6, decay=0.1, sustain=0.55,
               vibrato=(6.0, 0.008, 0.2))
    echo = [(start + 0.6, length, note) for start, length, note in melody]
    play_notes(bus, echo, step, harmonics_pulse(0.125, 10, rolloff=0.15), pan=0.6, gain=0.2,
               decay=0.08, sustain=0.4)
    bass = [(0, 4, 45), (4, 4, 40), (8, 4, 41), (12, 4, 40), (16, 6, 45)]
    play_notes(bus, bass, step, harmonics_triangle(9), pan=0.1, gain=0.85, decay=0.2,
               sustain=0.7)
    harmony = [(16, 6, 60), (16, 6, 64)]
    play_notes(bus, harmony, step, harmonics_square(7, rolloff=0.3), pan=0.35, gain=0.22,
               attack=0.04, decay=0.3, sustain=0.6, release=0.12)
    reverb(bus, wet=0.2, room=0.78)
    finish(bus, fade_out=0.25)


def goal_player(bus):
    """You scored: a bright C major run up to a trilled top note, with sparkles."""
    step = 0.1
    lead = harmonics_pulse(0.5, 11, rolloff=0.1)
    run = [(0, 1, 72), (1, 1, 76), (2, 1, 79), (3, 1, 84), (4, 2, 79), (6, 1, 81),
           (7, 1, 83), (8, 2, 84)]
    trill = [(10 + i, 1, 88 if i % 2 == 0 else 86) for i in range(4)]
    play_notes(bus, run + trill + [(14, 6, 88)], step, lead, pan=-0.2, gain=0.6,
               decay=0.09, sustain=0.6, vibrato=(6.5, 0.01, 0.15))
    harmony = [(start, length, note - 5) for start, length, note in run] + [(14, 6, 84)]
    play_notes(bus, harmony, step, harmonics_pulse(0.25, 11, rolloff=0.12), pan=0.4,
               gain=0.3, decay=0.08, sustain=0.5)
    bass = [(0, 2, 48), (2, 2, 55), (4, 2, 53), (6, 2, 55), (8, 6, 48), (14, 6, 48)]
    play_notes(bus, bass, step, harmonics_triangle(9), pan=0.0, gain=0.85, decay=0.15,
               sustain=0.7)
    sparkles(bus, 606, 14, 1.0, 0.09, 0.03,
             lambda rng, when: midi_hz(rng.choice((96, 100, 103, 108))), 0.25, 0.05, 0.12, 0.8)
    reverb(bus, wet=0.2, room=0.78)
    finish(bus, fade_out=0.25)


def power_up_bonus(bus):
    """A rising, stepped sweep with a shower of sparkles."""
    rate = bus.rate
    length = 0.62
    steps = [72, 76, 79, 84, 88, 91, 96]

    def freq(t):
        # An arpeggio climbs in steps while a glide smooths each step upward.
        position = t / length * len(steps)
        index = min(int(position), len(steps) - 1)
        glide = position - int(position)
        return midi_hz(steps[index]) * (1.0 + 0.06 * glide)

    amp = envelope(0.005, 0.3, 0.75, length, 0.05)
    bus.mix(tone(rate, length + 0.3, freq, harmonics_square(9, rolloff=0.25), amp), 0.0,
            0.55, -0.25)
    bus.mix(tone(rate, length + 0.3, lambda t: 2.003 * freq(t), SINE, amp), 0.015, 0.2, 0.5)
    sparkles(bus, 707, 22, 0.05, 0.03, 0.02,
             lambda rng, when: 3000.0 + 5000.0 * when / 0.7 + rng.uniform(-400.0, 400.0),
             0.12, 0.025, 0.14, 0.9)
    reverb(bus, wet=0.15, room=0.7)
    finish(bus, fade_out=0.06)


def power_up_malus(bus):
    """A wobbling sweep that sinks, as if something just broke."""
    rate = bus.rate
    length = 1.45

    def falling(offset):
        def freq(t):
            base = 880.0 * (110.0 / 880.0) ** (t / length)
            wobble = 1.0 + (0.05 + 0.07 * t / length) * math.sin(TWO_PI * 7.0 * t + offset)
            return base * wobble
        return freq

    amp = envelope(0.01, 0.5, 0.8, 1.1, 0.12)
    timbre = harmonics_square(13, rolloff=0.18)
    bus.mix(tone(rate, length, falling(0.0), timbre, amp), 0.0, 0.6, -0.35)
    bus.mix(tone(rate, length, lambda t: falling(1.2)(t) * 1.004, timbre, amp), 0.0, 0.6, 0.35)
    bus.mix(tone(rate, length, lambda t: 0.5 * falling(0.0)(t), harmonics_triangle(7), amp),
            0.0, 0.5, 0.0)
    reverb(bus, wet=0.15, room=0.7)
    finish(bus, fade_out=0.12)


def press_button(bus):
    """A short click followed by a two-step blip."""
    rate = bus.rate
    rng = random.Random(909)
    click = one_pole_highpass(noise(rng, int(0.003 * rate)), rate, 2500.0)
    click = [x * math.exp(-i / rate / 0.0006) for i, x in enumerate(click)]
    bus.mix(click, 0.0, 0.5, -0.1)
    bus.mix(click, 0.0004, 0.4, 0.2)
    blip = harmonics_square(9, rolloff=0.3)
    bus.mix(tone(rate, 0.04, midi_hz(83), blip, envelope(0.001, 0.03, 0.6, 0.032, 0.004)),
            0.002, 0.5, -0.15)
    bus.mix(tone(rate, 0.07, midi_hz(90), blip, envelope(0.001, 0.02, 0.4, 0.04, 0.01)),
            0.036, 0.45, 0.15)
    finish(bus, fade_out=0.012)


def win_panel(bus):
    """A victory fanfare: brassy triplet pick-up, a rising call and a held C major chord."""
    rate = bus.rate
    step = 0.13
    brass = harmonics_saw(12, rolloff=0.16)
    call = [(0, 1, 67), (1, 1, 67), (2, 1, 67), (3, 3, 72), (6, 1.5, 67), (7.5, 1.5, 72),
            (9, 3, 76), (12, 1.5, 74), (13.5, 1.5, 76), (15, 14, 79)]
    play_notes(bus, call, step, brass, pan=-0.15, gain=0.55, attack=0.02, decay=0.2,
               sustain=0.75, release=0.1, vibrato=(5.5, 0.01, 0.35))
    second = [(3, 3, 64), (6, 3, 64), (9, 3, 67), (12, 3, 67), (15, 14, 76)]
    play_notes(bus, second, step, brass, pan=0.35, gain=0.35, attack=0.03, decay=0.2,
               sustain=0.7, release=0.12, vibrato=(5.0, 0.008, 0.4))
    third = [(15, 14, 72), (15, 14, 67)]
    play_notes(bus, third, step, harmonics_saw(8, rolloff=0.25), pan=-0.45, gain=0.3,
               attack=0.05, decay=0.3, sustain=0.7, release=0.15)
    bass = [(0, 3, 43), (3, 6, 48), (9, 6, 43), (15, 14, 36)]
    play_notes(bus, bass, step, harmonics_triangle(9), pan=0.0, gain=0.9, decay=0.3,
               sustain=0.8, release=0.15)
    # Timpani-like hits on the downbeats.
    for start in (3 * step, 9 * step, 15 * step):
        hit = []
        phase = 0.0
        for i in range(int(0.6 * rate)):
            t = i / rate
            phase += TWO_PI * (65.0 + 25.0 * math.exp(-t / 0.04)) / rate
            hit.append(math.sin(phase) * min(1.0, t / 0.002) * math.exp(-t / 0.22))
        bus.mix(hit, start, 0.7, 0.1)
    sparkles(bus, 1010, 24, 15 * step, 0.07, 0.03,
             lambda rng, when: midi_hz(rng.choice((91, 96, 100, 103, 108))), 0.3, 0.07, 0.1, 0.85)
    reverb(bus, wet=0.22, room=0.8)
    finish(bus, fade_out=0.35)


# name: (synthesis, sample rate, bits, frames, dither seed)
SOUNDS = {
    "ball_kick": (ball_kick, 24000, 16, 9793, 1),
    "ball_wall": (ball_wall, 24000, 16, 13118, 2),
    "explosion": (explosion, 24000, 24, 41250, 3),
    "game_over": (game_over, 24000, 16, 100788, 4),
    "goal_pc": (goal_pc, 24000, 16, 75019, 5),
    "goal_player": (goal_player, 24000, 16, 71813, 6),
    "power_up_bonus": (power_up_bonus, 44100, 16, 33743, 7),
    "power_up_malus": (power_up_malus, 24000, 16, 36090, 8),
    "press_button": (press_button, 44100, 16, 4891, 9),
    "win_panel": (win_panel, 24000, 24, 106607, 10),
}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.join(here, "..", "..", "resources", "sounds"),
                        help="output folder (default: resources/sounds)")
    parser.add_argument("names", nargs="*", help="sounds to make (default: all)")
    args = parser.parse_args()

    unknown = [name for name in args.names if name not in SOUNDS]
    if unknown:
        parser.error("unknown sound(s): " + ", ".join(unknown))

    os.makedirs(args.out, exist_ok=True)
    for name in args.names or SOUNDS:
        synthesise, rate, bits, frames, seed = SOUNDS[name]
        bus = Stereo(rate, frames)
        synthesise(bus)
        path = os.path.join(args.out, name + ".flac")
        encode_flac(pcm_bytes(bus, bits, seed), rate, bits, path)
        print(f"{os.path.relpath(path)}: {rate} Hz, {bits} bit, {frames} frames")
    return 0


if __name__ == "__main__":
    sys.exit(main())
