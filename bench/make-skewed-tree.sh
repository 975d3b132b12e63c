#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds under DIR a tree whose entries are skewed as in node_modules or a
# source tree: SMALL folders of two files each (default 10,000), in groups
# of 100, and among them BIG folders of BIG_FILES files each (default 40 of
# 5,000), which hold most of the entries. With the tracker's budget at an
# eighth of the folders (bytetally-bench --passes N --budget WATCHES), what
# the watches spare depends on which folders get them: the big ones spare
# thousands of fstatat calls each, a small one two.
#
#   bench/make-skewed-tree.sh DIR [SMALL] [BIG] [BIG_FILES]
set -euo pipefail
root=${1:?usage: bench/make-skewed-tree.sh DIR [SMALL] [BIG] [BIG_FILES]}
small=${2:-10000}
big=${3:-40}
big_files=${4:-5000}
mkdir -p "$root"
perl -e '
    use strict;
    my ($root, $small, $big, $bigFiles) = @ARGV;
    my ($entries, $folders) = (0, 0);
    my $file = sub {
        my ($path, $size) = @_;
        open(my $fh, ">", $path) or die "$path: $!";
        truncate($fh, $size);
        close($fh);
        $entries++;
    };
    # The big folders are spread among the small ones, a few groups apart.
    my $every = $big > 0 ? int($small / $big) : $small + 1;
    for my $i (0 .. $small - 1) {
        my $group = sprintf("%s/group%04d", $root, int($i / 100));
        unless (-d $group) { mkdir $group or die "$group: $!"; $entries++; $folders++; }
        my $dir = sprintf("%s/pkg%05d", $group, $i);
        mkdir $dir or die "$dir: $!";
        $entries++; $folders++;
        $file->("$dir/index.js", ($i * 7919) % 65536);
        $file->("$dir/package.json", 300 + $i % 700);
        if ($i % $every == $every / 2 && $big > 0) {
            $big--;
            my $many = sprintf("%s/many%05d", $group, $i);
            mkdir $many or die "$many: $!";
            $entries++; $folders++;
            $file->("$many/f$_.js", ($_ * 104729 + $i) % 32768) for 1 .. $bigFiles;
        }
    }
    print "$entries entries in $folders folders\n";
' "$root" "$small" "$big" "$big_files"
