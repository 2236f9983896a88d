// The reference beat tracker the bench compares with: the multi-feature RhythmExtractor2013 of the
// essentia.js npm package (installed into bench/music by bench/music/setup, never linked or shipped).
//
//     node bench/music/peer.js SONG.wav
//
// prints {"beats": [...], "bpm": N} for the song, read as 44.1 kHz mono through sox.
"use strict";
const { execFileSync } = require("child_process");
const path = require("path");
const { Essentia, EssentiaWASM } = require(path.join(__dirname, "node_modules", "essentia.js"));

const raw = execFileSync("sox", [process.argv[2], "-t", "f32", "-e", "floating-point", "-c", "1", "-r", "44100", "-"], {
  maxBuffer: 1 << 30,
});
const samples = new Float32Array(raw.buffer, raw.byteOffset, raw.length / 4);
const essentia = new Essentia(EssentiaWASM);
const out = essentia.RhythmExtractor2013(essentia.arrayToVector(samples), 208, "multifeature", 40);
const beats = Array.from(essentia.vectorToArray(out.ticks));
process.stdout.write(JSON.stringify({ beats, bpm: out.bpm }) + "\n");
