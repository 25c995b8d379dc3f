#!/usr/bin/perl
# man-breaks.pl < PAGE.in > PAGE: lets groff break Japanese text between any two characters.
# groff breaks lines at blanks only; Japanese has none, so a long sentence cannot be set within the
# page's width. "\:" (a break point that prints nothing) goes between two non-ASCII characters,
# except before closing punctuation, small kana and the long-vowel mark, which never start a line.
# Comments, the title and headings, and the NAME line (all read by whatis) stay as they are.
use strict;
use warnings;
use utf8;
binmode STDIN, ':encoding(UTF-8)';
binmode STDOUT, ':encoding(UTF-8)';
while (my $line = <STDIN>) {
  if ($line !~ /^\.(\\"|TH |SH |SS )/ && $line !~ / \\- /) {
    $line =~ s/(?<=[^\x00-\x7f])(?=[^\x00-\x7f、。，．）」』ー・ぁぃぅぇぉっゃゅょァィゥェォッャュョ])/\\:/g;
  }
  print $line;
}
