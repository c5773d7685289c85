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
#  - the description repeats the name, and the licence is missing;
#  - every parameter is typed as a float, so hosts show switches and choices
#    as sliders and glide their automation: a switch is an atom:Bool, toggled;
#    a choice an atom:Int, integer, with its texts; a number has its unit.
#
# usage: mend-lv2-bundle.sh BUNDLE [ID=UNIT ...]
#   the units of the numbers that have one, as the parameter table gives them
set -eu
bundle=$1
shift
units="$*"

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

mend dsp.ttl -v units="$units" 'BEGIN {
        RS = ""; ORS = "\n\n"
        lv2["ms"] = "units:ms"; lv2["s"] = "units:s"; lv2["dB"] = "units:db"
        lv2["Hz"] = "units:hz"; lv2["%"] = "units:pc"; lv2["bpm"] = "units:bpm"
        n = split(units, pairs, " ")
        for (i = 1; i <= n; ++i) {
            split(pairs[i], field, "=")
            if (!(field[2] in lv2)) {
                print "mend-lv2-bundle: no LV2 unit for " field[2] > "/dev/stderr"
                exit 1
            }
            unit[field[1]] = lv2[field[2]]
        }
    }
    /^plug:[A-Za-z]+\n\ta lv2:Parameter ;/ {
        id = substr($0, 6, index($0, "\n") - 6)
        if (/lv2:toggled/) {
            sub(/rdfs:range atom:Float/, "rdfs:range atom:Bool")
            sub(/lv2:portProperty lv2:enumeration , lv2:toggled/, "lv2:portProperty lv2:toggled")
        } else if (/lv2:enumeration/) {
            sub(/rdfs:range atom:Float/, "rdfs:range atom:Int")
            sub(/lv2:portProperty lv2:enumeration/, "lv2:portProperty lv2:integer , lv2:enumeration")
        } else if (id in unit) {
            sub(/rdfs:range atom:Float ;/, "rdfs:range atom:Float ;\n\tunits:unit " unit[id] " ;")
        }
    }
    { print }'
