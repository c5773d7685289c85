#!/bin/sh
# Mends the Turtle files that JUCE 7.0.5's manifest generator writes into an
# LV2 bundle (run after it, with the bundle folder as the argument):
#  - the processor's one program has no name and selecting it does nothing, but
#    the generator lists it as a preset with an empty label: drop such presets;
#  - an empty company website or e-mail is written as `foaf:homepage <>` and
#    `foaf:mbox <>`, which resolve to the Turtle file itself: leave them out;
#  - a choice's scale points are written as index / (count - 1), while its
#    range, its default and the values the plug-in takes are the indices, so a
#    host's menu could only ever pick the first choice: write the indices;
#  - the plug-in is only an lv2:Plugin, which hosts list under a catch-all:
#    it is a delay-line effect, where hosts list loopers;
#  - lv2:minorVersion 0 marks a development version, which hosts may hide: a
#    release has an even minor version above 0;
#  - the description repeats the name, and the licence is missing.
set -eu
bundle=$1

mend() {
    file=$1
    shift
    awk "$@" "$bundle/$file" >"$bundle/$file.mended"
    mv "$bundle/$file.mended" "$bundle/$file"
}

mend manifest.ttl 'BEGIN { RS = ""; ORS = "\n\n" }
    /a pset:Preset/ && /rdfs:label "" ;/ { next }
    { print }'

mend dsp.ttl '/^\t\tfoaf:(homepage|mbox) <> ;$/ { next }
    /^\ta lv2:Plugin ;$/ { print "\ta lv2:Plugin , lv2:DelayPlugin ;"; next }
    /^\tlv2:minorVersion 0 ;$/ { print "\tlv2:minorVersion 2 ;"; next }
    /^\tdoap:description "/ {
        print "\tdoap:description \"A live looper behind six switchable effects, from pitch correction to scratch\" ;"
        print "\tdoap:license <https://spdx.org/licenses/GPL-3.0-only> ;"
        next
    }
    /lv2:portProperty lv2:enumeration/ { point = 0 }
    /^\t\trdf:value / { sub(/rdf:value [^ ]+/, "rdf:value " point++) }
    { print }'
