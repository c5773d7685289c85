#!/bin/sh
# Mends the Turtle files that JUCE 7.0.5's manifest generator writes into an
# LV2 bundle (run after it, with the bundle folder as the argument):
#  - the processor's one program has no name and selecting it does nothing, but
#    the generator lists it as a preset with an empty label: drop such presets;
#  - an empty company website or e-mail is written as `foaf:homepage <>` and
#    `foaf:mbox <>`, which resolve to the Turtle file itself: leave them out;
#  - a choice's scale points are written as index / (count - 1), while its
#    range, its default and the values the plug-in takes are the indices, so a
#    host's menu could only ever pick the first choice: write the indices.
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
    /lv2:portProperty lv2:enumeration/ { point = 0 }
    /^\t\trdf:value / { sub(/rdf:value [^ ]+/, "rdf:value " point++) }
    { print }'
