# Reads readelf's symbols, then its relocations. Fails on any reference that is not relative to the
# program counter, outside the records that are meant to hold link addresses.

function hex(text,    i, value) {
    for (i = 1; i <= length(text); i++)
        value = value * 16 + index("0123456789abcdef", substr(text, i, 1)) - 1
    return value
}

function in_record(address,    name) {
    for (name in start)
        if (address >= start[name] && address < start[name] + size[name])
            return 1
    return 0
}

FILENAME == ARGV[1] {
    if ($NF ~ /^(image_start|size_table|link_addresses|pointer_table)$/) {
        start[$NF] = hex($2)
        size[$NF] = $3
    }
    next
}

/^Relocation section/ { loaded = $3 !~ /debug/ }

loaded && $3 ~ /^R_ARM_/ && $3 !~ /^R_ARM_(NONE|V4BX|CALL|JUMP24|REL32|ALU_PC_G0_NC|ALU_PC_G1)$/ {
    if ($3 != "R_ARM_ABS32" || !in_record(hex($1))) {
        print "error: stray relocation " $3 " against " $5 " at 0x" $1
        failed = 1
    }
}

END { exit failed }
