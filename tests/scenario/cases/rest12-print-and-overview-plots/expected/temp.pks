%sample_001                                                                                                    Detector  1
%Gold, synthetic, file 1                                                         
%Made by make_datasets                                                           
%    H,  K,  L,   D,               I,       dI,    Chan,   dCh,  FWHMc,  SigFWHM,  E(KeV),    GoF
%Peak file: sample_001.pk1
  0,  0,  0,  0,  2.35459,0,0,0,    5061.,     0.,1521.000, 0.000,  0.000,   0.000, 46.441     0.000   1
