ardour {
	["type"]    = "dsp",
	name        = "Tessarine Test Chord",
	category    = "Utility",
	license     = "MIT",
	author      = "Tessarine",
	description = [[Plays one chord at fixed times of the transport, for offline exports in the host test:
C3, C4, E4 and G4 from 0.5 s to 1.5 s at velocity 100, on MIDI channel 1.]]
}

-- The times are read by the shell script too (silence before the chord,
-- sound during it): keep them in step with tests/hosts/ardour/run.sh.
local chord = { 48, 60, 64, 67 }
local chord_on, chord_off = 0.5, 1.5

local events = {}  -- { sample, { status, key, velocity } } in time order

function dsp_ioconfig ()
	return { { midi_in = 1, midi_out = 1, audio_in = 0, audio_out = 0 } }
end

function dsp_init (rate)
	events = {}
	for _, key in ipairs (chord) do
		events[#events + 1] = { math.floor (chord_on * rate), { 0x90, key, 100 } }
	end
	for _, key in ipairs (chord) do
		events[#events + 1] = { math.floor (chord_off * rate), { 0x80, key, 64 } }
	end
end

-- Sends the events that fall into this cycle while the transport rolls;
-- times in midiout count from 1 at the start of the cycle.
function dsp_run (_, _, n_samples)
	if not Session:transport_rolling () then return end
	local first = Session:transport_sample ()
	local n = 1
	for _, e in ipairs (events) do
		if e[1] >= first and e[1] < first + n_samples then
			midiout[n] = { time = e[1] - first + 1, data = e[2] }
			n = n + 1
		end
	end
end
